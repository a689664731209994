// aggtool: builds ensembles of aggregates and tells what each one is.
//
// Exit status: 0 success; 1 a usage error, settings that are refused or a
// file that cannot be read; 2 a failure while writing, or a run that could
// not go on (memory, threads, a failure of the system); each command
// documents any other. Nothing leaves main as an exception: every one is
// named on standard error and mapped to a status of this table.

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/suggestions.h"

namespace {

namespace cli = aggregate::detail::cli;

int run(int argc, char** argv) {
  CLI::App app{"aggtool: ensembles of random fractal aggregates of touching spheres, and the"
               " quality record of each"};
  app.require_subcommand(1);
  app.fallthrough(false);
  cli::add_batch_command(app);
  cli::add_report_command(app);
  cli::add_render_command(app);
  cli::add_plot_command(app);
  cli::add_view_command(app);
  cli::add_export_command(app);
  cli::add_join_command(app);
  cli::add_analyze_command(app);
  cli::add_tem_command(app);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  app.failure_message([&args](const CLI::App* top, const CLI::Error& e) {
    return cli::failure_text(*top, e, args);
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // the command has said what went wrong
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "aggtool: out of memory; nothing more was done (what was written stays)\n";
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "aggtool: " << e.path1().string() << ": " << e.code().message() << "\n";
  } catch (const std::system_error& e) {
    std::cerr << "aggtool: the system refused: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "aggtool: stopped by an unexpected failure: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "aggtool: stopped by an unexpected failure\n";
  }
  return 2;
}
