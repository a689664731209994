// aggtool tem: pictures of an aggregate as a transmission electron
// microscope shows it (grey by thickness, a scale bar, optional blur and
// noise), seen along a chosen direction or in random orientations.
//
// Exit status: 0 when every picture was written; 1 for a usage error, a
// refused option (named), an output that does not end in .png or a
// coordinate file that cannot be read; 2 when a picture cannot be written.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/picture_command.h"

#if AGGREGATE_HAVE_CAIRO
#include "analysis/projection.h"
#include "cli/analysis_input.h"
#include "pictures/tem.h"
#include "pictures/views.h"
#endif

namespace aggregate::detail::cli {

namespace {

struct TemSettings {
  std::string file, output, view, direction, monomer_radius;
  int random = 0, size = 800;
  std::uint64_t seed = 1;
  double blur = 0, noise = 0, contrast = 0.35;
};

#if AGGREGATE_HAVE_CAIRO
namespace pc = cli::picture_command;

bool names_a_png(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return path.size() > 4 && path.ends_with(".png") && path[path.size() - 5] != '/';
}

// THETA,PHI in degrees: the direction toward the viewer at polar angle
// THETA from +z and azimuth PHI from +x toward +y.
analysis::Frame frame_of_direction(const std::string& text) {
  const std::size_t comma = text.find(',');
  const auto theta = comma == std::string::npos ? std::nullopt : plain_real(text.substr(0, comma));
  const auto phi = comma == std::string::npos ? std::nullopt : plain_real(text.substr(comma + 1));
  if (!theta || !phi || !std::isfinite(*theta) || !std::isfinite(*phi))
    pc::fail("tem", "--direction " + text + ": not THETA,PHI in degrees (such as 30,45)", 1);
  const double t = *theta * std::numbers::pi / 180, p = *phi * std::numbers::pi / 180;
  return analysis::frame_toward({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)});
}

analysis::Frame frame_of_view(const std::string& name) {
  const pictures::ViewFrame f = pictures::view_frame(*pictures::view_from_name(name));
  return {f.right, f.up, f.toward};
}

// OUT, or OUT with _k before the extension for the k-th of several.
std::string picture_name(const std::string& output, int k, int count) {
  if (count <= 1) return output;
  const std::filesystem::path p(output);
  return (p.parent_path() / (p.stem().string() + "_" + std::to_string(k) + p.extension().string())).string();
}

void draw(const TemSettings& o) {
  if (!names_a_png(o.output)) pc::fail("tem", o.output + ": the picture's name must end in .png", 1);
  if (!o.view.empty() + !o.direction.empty() + (o.random > 0) > 1)
    pc::fail("tem", "--view, --direction and --random each choose the orientation: give one of them", 1);
  const ensemble::LengthUnit unit = length_unit("tem", o.monomer_radius);
  const AnalysisInput in = read_analysis_input("tem", o.file);
  pictures::TemOptions t;
  t.size = o.size, t.blur = o.blur, t.noise = o.noise, t.attenuation = o.contrast, t.seed = o.seed;
  t.unit = unit.name, t.monomer_radius = unit.per_radius;
  const int count = std::max(1, o.random);
  for (int k = 1; k <= count; ++k) {
    if (o.random > 0) {
      t.frame = analysis::random_frame(o.seed, static_cast<std::uint64_t>(k));
    } else if (!o.direction.empty()) {
      t.frame = frame_of_direction(o.direction);
    } else {
      t.frame = frame_of_view(o.view.empty() ? "z" : o.view);
    }
    const analysis::Vec3 d = t.frame.toward;
    t.caption = "N = " + std::to_string(in.centres.size()) + ", toward the viewer (" + picture_command::number(d.x, 3) +
                ", " + picture_command::number(d.y, 3) + ", " + picture_command::number(d.z, 3) + ")";
    const std::string bytes = pc::produce("tem", o.file, [&] { return pictures::tem_image({in.centres, in.radii}, t); });
    pc::write_output("tem", picture_name(o.output, k, count), bytes);
  }
}
#endif

}  // namespace

void add_tem_command(CLI::App& app) {
  auto o = std::make_shared<TemSettings>();
  CLI::App* cmd = app.add_subcommand(
      "tem", "Draw an aggregate as a transmission electron microscope shows it (grey by thickness, scale bar, "
             "optional blur and noise) as PNG, along a direction or in random orientations");
  picture_command::add_file_option(cmd, o->file);
  cmd->add_option("-o,--output", o->output, "picture to write (.png); with --random K, OUT_1.png to OUT_K.png")->required();
  cmd->add_option("--view", o->view, "look along x, y, z (the default) or obliquely, as render does")
      ->check(CLI::IsMember({"x", "y", "z", "oblique"}));
  cmd->add_option("--direction", o->direction, "THETA,PHI in degrees: the direction toward the viewer");
  cmd->add_option("--random", o->random, "K pictures of orientations drawn uniformly (from --seed)")->check(CLI::Range(1, 10000));
  cmd->add_option("--seed", o->seed, "seed of the random orientations and of the noise (default 1)");
  cmd->add_option("--size", o->size, "side of the square picture in pixels (default 800)")->check(CLI::Range(64, 8000));
  cmd->add_option("--blur", o->blur, "Gaussian blur, standard deviation in pixels (default 0)")->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--noise", o->noise, "Gaussian noise, standard deviation in grey levels 0 to 1 (default 0)")
      ->check(CLI::Range(0.0, 1.0));
  cmd->add_option("--contrast", o->contrast, "attenuation per monomer radius of thickness (default 0.35)")
      ->check(CLI::Range(0.0, 100.0));
  cmd->add_option("--monomer-radius", o->monomer_radius, "the monomer radius with its unit (such as 15nm), for the scale bar");
  cmd->callback([o] {
#if AGGREGATE_HAVE_CAIRO
    draw(*o);
#else
    picture_command::fail("tem", "this aggtool was built without cairo (Debian: libcairo2-dev), which draws the pictures", 1);
#endif
  });
}

}  // namespace aggregate::detail::cli
