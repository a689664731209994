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
using pc_file = picture_command::PictureFile;
#endif

namespace {

struct PlotSettings {
  std::vector<std::string> files;
  std::string output;
  int size = 0;
};

#if AGGREGATE_HAVE_CAIRO
// What every file of the plot shares of its source (mode, law, precision;
// a seed only for one file), and the law that every file shares.
pictures::PictureSource shared_source(const std::vector<pc_file>& files) {
  pictures::PictureSource s = files.front().source;
  if (files.size() == 1) return s;
  s.file.clear();
  s.seed.reset();
  for (const pc_file& f : files) {
    if (f.source.mode != s.mode) s.mode.reset();
    if (f.source.kf != s.kf || f.source.df != s.df) s.kf.reset(), s.df.reset();
    if (f.source.precision != s.precision) s.precision.reset();
  }
  return s;
}

// The footer: the file's base name, or the first and last of an ensemble's.
std::string footer(const std::vector<std::string>& files) {
  if (files.size() == 1) return "";
  return pictures::base_name(files.front()) + " \u2026 " + pictures::base_name(files.back()) + " (" +
         std::to_string(files.size()) + " files)";
}
#endif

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
    std::vector<pc_file> files;
    FileContexts contexts;
    for (const std::string& file : o->files) {
      pc_file f = pc::picture_file("plot", file, pc::read_spheres("plot", file), std::nullopt, contexts);
      fits.push_back(std::move(f.record.fit));
      f.record = {};
      files.push_back(std::move(f));
    }
    pictures::PlotOptions p;
    p.width = o->size;
    p.x_label = "r, distance between monomer centres (monomer radii)";
    p.y_label = "n(r), monomers closer than r to a monomer";
    p.y_symbol = "n";
    p.title = fits.size() == 1 ? "Fractal dimension from the " + fits[0].method
                               : "Fractal dimension of " + std::to_string(fits.size()) + " aggregates from the " +
                                     fits[0].method;
    p.caption = footer(o->files);
    p.source = shared_source(files);
    // The set law's line: the law of the batch, when every file shares it.
    if (p.source->kf && p.source->df && (!p.source->mode || *p.source->mode != "chain"))
      p.law = analysis::Law{*p.source->kf, *p.source->df};
    pc::write_output("plot", o->output, pc::produce("plot", o->files[0], [&] { return pictures::plot_fits(fits, p, *format); }));
#else
    pc::fail("plot", "this aggtool was built without cairo (Debian: libcairo2-dev), which draws the plots", 1);
#endif
  });
}

}  // namespace aggregate::detail::cli
