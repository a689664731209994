// aggtool: builds ensembles of aggregates and tells what each one is.
//
// Exit status: 0 success; 1 a usage error, settings that are refused or a
// file that cannot be read; 2 a failure while writing; each command
// documents any other.

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"aggtool: ensembles of random fractal aggregates of touching spheres, and the"
               " quality record of each"};
  app.require_subcommand(1);
  app.fallthrough(false);
  namespace cli = aggregate::detail::cli;
  cli::add_batch_command(app);
  cli::add_report_command(app);
  cli::add_render_command(app);
  cli::add_plot_command(app);
  cli::add_view_command(app);
  cli::add_export_command(app);
  cli::add_join_command(app);
  cli::add_analyze_command(app);
  cli::add_tem_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // the command has said what went wrong
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "aggtool: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
