// aggtool view: a web page that shows an aggregate as shaded spheres to
// rotate, zoom and pan with the mouse; one self-contained file (three.js
// inside) that works offline from disk.
//
// Exit status: 0 when the page was written; 1 for a usage error, an output
// name that does not end in .html or .htm, or a coordinate file that
// cannot be read; 2 when the page cannot be written.

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "pictures/viewer.h"
#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/picture_command.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

struct ViewSettings {
  std::string file, output;
  std::optional<double> tol;  // none: the batch's, or derived from the rounding
};

bool names_a_page(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  auto ends = [&](std::string_view e) { return path.size() > e.size() && path.ends_with(e) && path[path.size() - e.size() - 1] != '/'; };
  return ends(".html") || ends(".htm");
}

}  // namespace

void add_view_command(CLI::App& app) {
  auto o = std::make_shared<ViewSettings>();
  CLI::App* cmd = app.add_subcommand(
      "view", "Write a self-contained web page (works offline, from disk) that shows an aggregate as shaded "
              "spheres to rotate, zoom and pan with the mouse");
  picture_command::add_file_option(cmd, o->file);
  add_output(cmd, "-o,--output", o->output, "page to write: .html or .htm")->required();
  picture_command::add_coordination_tol(cmd, o->tol);
  cmd->callback([o] {
    namespace pc = cli::picture_command;
    if (!names_a_page(o->output)) pc::fail("view", o->output + ": a page's name must end in .html or .htm", 1);
    const pc::SpherePicture p = pc::sphere_picture("view", o->file, o->tol);
    pictures::ViewerOptions v;
    v.title = "aggregate " + pictures::base_name(o->file);
    v.caption = p.caption;
    v.source = p.file.source;
    v.radii = p.spheres.radii;
    pc::write_output("view", o->output, pc::produce("view", o->file, [&] {
                       return pictures::viewer_page(p.spheres.centres, p.file.record.coordination, v);
                     }));
  });
}

}  // namespace aggregate::detail::cli
