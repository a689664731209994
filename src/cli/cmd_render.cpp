// aggtool render: the picture of an aggregate, its monomers as shaded
// spheres in three axis views and an oblique one (or one view), with scale
// bars and a caption.
//
// Exit status: 0 when the picture was written; 1 for a usage error, an
// unknown picture format or a coordinate file that cannot be read; 2 when
// the picture cannot be written.

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/picture_command.h"

#if AGGREGATE_HAVE_CAIRO
#include "pictures/render.h"

namespace aggregate::detail::cli {

using namespace ensemble;
#endif

namespace {

struct RenderSettings {
  std::string file, output, view, colour = "depth";
  int size = 0;
  std::optional<double> tol;  // none: the batch's, or derived from the rounding
};

}  // namespace

void add_render_command(CLI::App& app) {
  auto o = std::make_shared<RenderSettings>();
  CLI::App* cmd = app.add_subcommand(
      "render", "Draw an aggregate as shaded spheres seen along x, y, z and obliquely, as PNG, SVG or PDF "
                "(chosen by the extension of the output)");
  picture_command::add_file_option(cmd, o->file);
  add_output(cmd, "-o,--output", o->output, "picture to write: .png, .svg or .pdf")->required();
  add_integer(cmd, "--size", o->size,
                  "width in pixels (PNG) or points (SVG, PDF); default 1600 for the four views, 900 for one")
      ->check(CLI::Range(100, 16000));
  cmd->add_option("--view", o->view, "one view alone: x, y, z (looking along that axis) or oblique")
      ->check(CLI::IsMember({"x", "y", "z", "oblique"}));
  cmd->add_option("--color,--colour", o->colour,
                  "colour by depth (warm in front, cool behind) or by coordination (contacts of each monomer)")
      ->check(CLI::IsMember({"depth", "coordination"}));
  picture_command::add_coordination_tol(cmd, o->tol);
  cmd->callback([o] {
    namespace pc = cli::picture_command;
#if AGGREGATE_HAVE_CAIRO
    const auto format = pictures::picture_format_for(o->output);
    if (!format) pc::fail("render", o->output + ": unknown picture format (the name must end in .png, .svg or .pdf)", 1);
    const pc::SpherePicture p = pc::sphere_picture("render", o->file, o->tol);
    pictures::RenderOptions r;
    r.width = o->size;
    if (!o->view.empty()) r.view = pictures::view_from_name(o->view);
    r.colouring = *pictures::colouring_from_name(o->colour);
    r.caption = p.caption;
    r.source = p.file.source;
    r.radii = p.spheres.radii;
    pc::write_output("render", o->output, pc::produce("render", o->file, [&] {
                       return pictures::render_aggregate(p.spheres.centres, p.file.record.coordination, r, *format);
                     }));
#else
    pc::fail("render", "this aggtool was built without cairo (Debian: libcairo2-dev), which draws the pictures", 1);
#endif
  });
}

}  // namespace aggregate::detail::cli
