// aggtool plot: the log-log plot behind the fractal-dimension estimate of
// the report (the pair-distance count, the fitted line over its range, Df,
// kf and R²); with several files, their mean and spread.
//
// Exit status: 0 when the plot was written; 1 for a usage error, an unknown
// picture format or a coordinate file that cannot be read (nothing is
// written then); 2 when the plot cannot be written.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/picture_command.h"

#if AGGREGATE_HAVE_CAIRO
#include "analysis/quality.h"
#include "pictures/plot.h"

namespace aggregate::detail::cli {

using namespace ensemble;
#endif

namespace {

struct PlotSettings {
  std::vector<std::string> files;
  std::string output;
  int size = 0;
};

}  // namespace

void add_plot_command(CLI::App& app) {
  auto o = std::make_shared<PlotSettings>();
  CLI::App* cmd = app.add_subcommand(
      "plot", "Plot the pair-distance count behind the fractal-dimension estimate on log-log axes, with the "
              "fitted line; with several files, their mean and spread (PNG, SVG or PDF by the extension)");
  cmd->add_option("files", o->files, "coordinate files (the console program's layout or XYZ)")->required();
  add_output(cmd, "-o,--output", o->output, "picture to write: .png, .svg or .pdf")->required();
  add_integer(cmd, "--size", o->size, "width in pixels (PNG) or points (SVG, PDF); default 1000")
      ->check(CLI::Range(200, 16000));
  cmd->callback([o] {
    namespace pc = cli::picture_command;
#if AGGREGATE_HAVE_CAIRO
    const auto format = pictures::picture_format_for(o->output);
    if (!format) pc::fail("plot", o->output + ": unknown picture format (the name must end in .png, .svg or .pdf)", 1);
    std::vector<analysis::FractalFit> fits;
    for (const std::string& file : o->files)
      fits.push_back(pc::picture_record(pc::read_spheres("plot", file), 1e-3).quality.fit);
    pictures::PlotOptions p;
    p.width = o->size;
    p.x_label = "r, distance between monomer centres (monomer radii)";
    p.y_label = "n(r), monomers closer than r to a monomer";
    p.y_symbol = "n";
    p.title = fits.size() == 1 ? "Fractal dimension from the " + fits[0].method
                               : "Fractal dimension of " + std::to_string(fits.size()) + " aggregates from the " +
                                     fits[0].method;
    p.caption = fits.size() == 1 ? o->files[0]
                                 : o->files.front() + " \u2026 " + o->files.back() + " (" +
                                       std::to_string(o->files.size()) + " files)";
    pc::write_output("plot", o->output, pc::produce("plot", o->files[0], [&] { return pictures::plot_fits(fits, p, *format); }));
#else
    pc::fail("plot", "this aggtool was built without cairo (Debian: libcairo2-dev), which draws the plots", 1);
#endif
  });
}

}  // namespace aggregate::detail::cli
