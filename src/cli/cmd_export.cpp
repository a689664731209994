// aggtool export: an aggregate in the layout of another program: extended
// XYZ (OVITO, VMD, ASE), legacy VTK polydata with a radius array
// (ParaView), "radius x y z" lines (multiple-sphere T-matrix codes) or CSV.
// With --from, every aggregate of a batch's manifest, each into OUTDIR
// under its own name with the format's extension.
//
// Exit status: 0 when everything was written; 1 for a usage error or a
// coordinate file or manifest that cannot be read; 2 when an output cannot
// be written. With --from, the other aggregates are still exported and the
// status is the worst met.

#include <filesystem>
#include <iostream>
#include <map>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <CLI/CLI.hpp>

#include "pictures/export_formats.h"
#include "cli/commands.h"
#include "ensemble/manifest.h"
#include "cli/option_values.h"
#include "cli/picture_command.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

namespace fs = std::filesystem;
namespace pc = cli::picture_command;

struct ExportSettings {
  std::string file, from, format, output;
  std::optional<double> radius;  // default: the file's own monomer radius
};

// The bounds of --radius: every length written stays a number that the
// readers take back.
constexpr double smallest_radius = 1e-12, largest_radius = 1e12;

std::string export_one(const ExportSettings& o, pictures::ExportFormat format, const std::string& input) {
  ensemble::CoordinateData data;
  std::vector<analysis::Vec3> in_radii;
  ensemble::FileError err;
  if (!ensemble::read_coordinate_data(input, data, err) ||
      !ensemble::equal_sphere_centres(data, input, in_radii, err))
    pc::fail("export", ensemble::describe(err), 1);
  for (const analysis::Vec3& c : in_radii)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      pc::fail("export", input + ": a coordinate is not a finite number", 1);
  pictures::ExportOptions e;
  e.source_radius = data.monomer_radius;
  e.radius = o.radius.value_or(data.monomer_radius);
  e.source = input;
  return pc::produce("export", input, [&] { return pictures::export_text(format, data.centres, e); });
}

// Runs `step`, turning its failure into the status it stopped with.
template <class Step>
int status_of(Step step) {
  try {
    step();
    return 0;
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();
  }
}

int export_batch(const ExportSettings& o, pictures::ExportFormat format) {
  fs::path manifest = o.from;
  std::error_code ec;
  if (fs::is_directory(manifest, ec)) manifest /= "manifest.csv";
  ensemble::ManifestData m;
  ensemble::FileError err;
  if (!ensemble::read_manifest_csv(manifest.string(), m, err)) pc::fail("export", ensemble::describe(err), 1);
  const int column = m.column("file");
  if (column < 0) pc::fail("export", manifest.string() + ": the manifest has no file column", 1);
  // Every output name once, before anything is written.
  std::map<std::string, std::string> targets;  // output -> input
  for (const auto& row : m.rows) {
    const fs::path input = manifest.parent_path() / row[column];
    const fs::path output = fs::path(o.output) / (input.stem().string() + std::string(pictures::export_extension(format)));
    if (auto [at, fresh] = targets.emplace(output.string(), input.string()); !fresh)
      pc::fail("export", at->second + " and " + input.string() + " would both be written to " + output.string(), 1);
  }
  fs::create_directories(o.output, ec);
  if (ec) pc::fail("export", o.output + ": cannot create the folder: " + ec.message(), 2);
  int status = 0;
  std::size_t written = 0;
  for (const auto& row : m.rows) {
    const fs::path input = manifest.parent_path() / row[column];
    const fs::path output = fs::path(o.output) / (input.stem().string() + std::string(pictures::export_extension(format)));
    const int s = status_of([&] { pc::write_output("export", output.string(), export_one(o, format, input.string())); });
    if (s == 0) ++written;
    status = std::max(status, s);
  }
  std::cout << "exported " << written << " of " << m.rows.size() << " aggregates to " << o.output << " ("
            << o.format << ")\n";
  return status;
}

}  // namespace

void add_export_command(CLI::App& app) {
  auto o = std::make_shared<ExportSettings>();
  CLI::App* cmd = app.add_subcommand(
      "export", "Write an aggregate (or, with --from, every aggregate of a batch) as extended XYZ, legacy VTK "
                "polydata, 'radius x y z' lines or CSV");
  auto* file = cmd->add_option("file", o->file, "coordinate file (the console program's layout or XYZ)");
  auto* from = cmd->add_option("--from", o->from, "a batch's manifest (DIR/manifest.csv, or DIR): export every aggregate");
  file->excludes(from);
  cmd->add_option("--to", o->format,
                  "xyz (extended XYZ), vtk (legacy VTK polydata with a radius array), spheres ('radius x y z' "
                  "per line) or csv (header x,y,z,radius)")
      ->required()
      ->check(CLI::IsMember({"xyz", "vtk", "spheres", "csv"}));
  add_output(cmd, "-o,--output", o->output, "file to write (with --from: the folder for the files)")->required();
  add_real(cmd, "--radius", o->radius,
           "monomer radius in the unit wanted, 1e-12 to 1e12: every length is written as monomer radii "
           "times R (default: the file's own, 1 for the console program's layout: monomer radii)",
           smallest_radius, largest_radius);
  cmd->callback([o] {
    if (o->file.empty() && o->from.empty()) throw CLI::RequiredError("FILE or --from MANIFEST");
    const pictures::ExportFormat format = *pictures::export_format_from_name(o->format);
    if (!o->from.empty()) {
      if (const int status = export_batch(*o, format); status != 0) throw CLI::RuntimeError(status);
      return;
    }
    pc::write_output("export", o->output, export_one(*o, format, o->file));
  });
}

}  // namespace aggregate::detail::cli
