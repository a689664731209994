// aggtool export: an aggregate in the layout of another program: extended
// XYZ (OVITO, VMD, ASE), legacy VTK polydata with a radius array
// (ParaView), "radius x y z" lines or CSV; or the input of a solver (MSTM 4
// and 3, CELES, DDSCAT's sphere list and dipole target, ADDA's dipole
// target, ZENO) in physical units, with the post-steps overlap and coat
// (src/solvers). With --from, every aggregate of a batch's manifest, each
// into OUTDIR under its own name with the format's extension (a DDSCAT
// dipole target into OUTDIR/NAME/shape.dat).
//
// Exit status: 0 when everything was written; 1 for a usage error, a
// refused option or a coordinate file or manifest that cannot be read; 2
// when an output cannot be written. With --from, the other aggregates are
// still exported and the status is the worst met.

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/picture_command.h"
#include "ensemble/manifest.h"
#include "pictures/export_formats.h"
#include "solvers/solver_export.h"
#include "text/plain_numbers.h"
#include "units/lengths.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

namespace fs = std::filesystem;
namespace pc = cli::picture_command;

// The options of the solvers' formats, as typed.
struct SolverOptions {
  std::vector<std::string> monomer_radius, wavelength, index;
  std::string overlap, coat, per_diameter, max_dipoles;
  bool neck_material = false;
};

struct ExportSettings {
  std::string file, from, format, output;
  std::optional<double> radius;  // default: the file's own monomer radius
  SolverOptions solver;
};

// The bounds of --radius: every length written stays a number that the
// readers take back.
constexpr double smallest_radius = 1e-12, largest_radius = 1e12;

[[noreturn]] void refuse(const std::string& message) { pc::fail("export", message, 1); }

// The file in the layout of `format`, its lengths in the unit of a monomer
// radius --radius (by default the file's own unit: monomer radii for the
// console program's layout, the unit of monomer_radius= for an XYZ file).
std::string export_one(const ExportSettings& o, pictures::ExportFormat format, const std::string& input) {
  ensemble::CoordinateData data;
  std::vector<analysis::Vec3> in_radii;
  std::vector<double> radii;  // in monomer radii, when they differ
  ensemble::FileError err;
  if (!ensemble::read_coordinate_data(input, data, err) ||
      !ensemble::sphere_centres(data, input, in_radii, radii, err))
    pc::fail("export", ensemble::describe(err), 1);
  for (const analysis::Vec3& c : in_radii)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      pc::fail("export", input + ": a coordinate is not a finite number", 1);
  pictures::ExportOptions e;
  e.source_radius = data.monomer_radius;
  e.radius = o.radius.value_or(data.monomer_radius);
  e.source = input;
  // Monomers of their own radii: as written, in the file's unit.
  if (!radii.empty()) e.radii = data.radii;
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

// --- the solvers' formats ---------------------------------------------------

// "15nm", "15 nm" or the two words 15 nm.
std::optional<units::Length> length_option(const std::string& option, const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  std::string text = words[0];
  for (std::size_t k = 1; k < words.size(); ++k) text += " " + words[k];
  std::string problem;
  auto length = units::parse_length(text, problem);
  if (!length) refuse(option + ": " + problem);
  return length;
}

// A value word followed by something that is no unit was the FILE the
// option took in (--wavelength 532nm agg.dat): give it back.
void give_back_file(std::vector<std::string>& words, std::string& file) {
  if (words.size() == 2 && !units::metres_per(words[1]) && words[1] != "\xC2\xB5m" && words[1] != "micron" &&
      words[1] != "\xC3\x85" && file.empty()) {
    file = words[1];
    words.pop_back();
  }
}

double real_option(const std::string& option, const std::string& text) {
  const auto v = plain_real(text);
  if (!v) refuse(option + ": '" + text + "' is not a number");
  return *v;
}

std::int64_t integer_option(const std::string& option, const std::string& text) {
  const auto v = plain_integer(text);
  if (!v || *v < 1) refuse(option + ": '" + text + "' is not a whole number above 0");
  return *v;
}

// The request of everything but the centres and where they came from.
solvers::Request solver_request(const SolverOptions& s, solvers::Format format) {
  solvers::Request r;
  r.format = format;
  r.optics.monomer_radius = length_option("--monomer-radius", s.monomer_radius);
  r.optics.wavelength = length_option("--wavelength", s.wavelength);
  for (const std::string& text : s.index) {
    std::string problem;
    const auto m = units::parse_index(text, problem);
    if (!m) refuse("--index: " + problem);
    r.optics.indices.push_back(*m);
  }
  if (!s.overlap.empty()) r.overlap = real_option("--overlap", s.overlap);
  if (!s.coat.empty()) {
    std::string problem;
    const auto coat = solvers::parse_coat(s.coat, r.optics.monomer_radius, problem);
    if (!coat) refuse("--coat " + s.coat + ": " + problem);
    r.coat = *coat;
  }
  r.neck_material = s.neck_material;
  if (!s.per_diameter.empty()) {
    const std::int64_t n = integer_option("--dipoles-per-diameter", s.per_diameter);
    if (n > 100000) refuse("--dipoles-per-diameter: at most 100000");
    r.dipoles_per_diameter = static_cast<int>(n);
  }
  if (!s.max_dipoles.empty()) r.max_dipoles = integer_option("--max-dipoles", s.max_dipoles);
  return r;
}

// The settings and seed of `file` from the manifest row that names it.
void add_provenance(solvers::Request& r, const ManifestData& m, const std::vector<std::string>& row) {
  for (const char* key : {"npart", "nsamp", "kf", "df", "mode", "precision", "seed", "step",
                          "volume_fraction", "box_side", "sticking", "clusters", "max_moves"})
    if (const int c = m.column(key); c >= 0 && !row[c].empty()) r.provenance.settings.emplace_back(key, row[c]);
  // Polydisperse monomers: the distribution, and a_g in its unit.
  if (const int c = m.column("radii"); c >= 0 && !row[c].empty() && row[c] != "equal") {
    r.provenance.settings.emplace_back("radii", row[c]);
    if (const int u = m.column("radius_unit"); u >= 0) r.provenance.settings.emplace_back("radius_unit", row[u]);
  }
  if (const int c = m.column("tol"); c >= 0)
    if (const auto tol = plain_real(row[c])) r.tol = *tol;
}

// The same for a single file: the manifest of its folder, when it has one
// that lists it.
void add_provenance(solvers::Request& r, const std::string& input) {
  const fs::path path(input);
  ManifestData m;
  FileError err;
  if (!read_manifest_csv((path.parent_path() / "manifest.csv").string(), m, err)) return;
  const int file = m.column("file");
  if (file < 0) return;
  for (const auto& row : m.rows)
    if (row[file] == path.filename().string()) return add_provenance(r, m, row);
}

void export_solver(solvers::Request r, const std::string& input, const std::string& output, bool tell) {
  pc::SphereFile f = pc::read_spheres("export", input);
  r.centres = std::move(f.centres);
  r.radii = std::move(f.radii);
  r.provenance.source = input;
  try {
    const solvers::Written w = solvers::export_for_solver(r, output);
    for (const std::string& warning : w.warnings) std::cerr << "aggtool export: warning: " << warning << "\n";
    if (tell)
      for (const std::string& line : w.lines) std::cout << line << "\n";
  } catch (const solvers::Refusal& e) {
    refuse(input + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    refuse(input + ": " + e.what());
  } catch (const std::runtime_error& e) {
    pc::fail("export", e.what(), 2);
  }
}

// Options of one family given to the other: refused by name.
void check_family(const ExportSettings& o, bool solver) {
  const SolverOptions& s = o.solver;
  if (solver && o.radius) refuse("--radius: give a solver format the monomer radius with its unit, --monomer-radius");
  if (solver) return;
  const std::pair<bool, const char*> given[] = {
      {!s.monomer_radius.empty(), "--monomer-radius"}, {!s.wavelength.empty(), "--wavelength"},
      {!s.index.empty(), "--index"}, {!s.overlap.empty(), "--overlap"}, {!s.coat.empty(), "--coat"},
      {s.neck_material, "--neck-material"}, {!s.per_diameter.empty(), "--dipoles-per-diameter"},
      {!s.max_dipoles.empty(), "--max-dipoles"}};
  for (const auto& [yes, name] : given)
    if (yes) refuse(std::string(name) + ": only the solver formats take it (mstm4, mstm3, celes, ddscat-spheres, "
                                        "ddscat-dipoles, adda, zeno)");
}

// --- batches ----------------------------------------------------------------

struct BatchFormat {
  std::optional<pictures::ExportFormat> picture;
  std::optional<solvers::Format> solver;
};

fs::path output_of(const ExportSettings& o, const BatchFormat& f, const fs::path& input) {
  const std::string stem = input.stem().string();
  if (f.solver == solvers::Format::ddscat_dipoles) return fs::path(o.output) / stem / "shape.dat";
  const std::string_view ext = f.solver ? solvers::format_extension(*f.solver) : pictures::export_extension(*f.picture);
  return fs::path(o.output) / (stem + std::string(ext));
}

int export_batch(const ExportSettings& o, const BatchFormat& f) {
  fs::path manifest = o.from;
  std::error_code ec;
  if (fs::is_directory(manifest, ec)) manifest /= "manifest.csv";
  ensemble::ManifestData m;
  ensemble::FileError err;
  if (!ensemble::read_manifest_csv(manifest.string(), m, err)) pc::fail("export", ensemble::describe(err), 1);
  const int column = m.column("file");
  if (column < 0) pc::fail("export", manifest.string() + ": the manifest has no file column", 1);
  std::optional<solvers::Request> request;
  if (f.solver) request = solver_request(o.solver, *f.solver);
  // Every output name once, before anything is written.
  std::map<std::string, std::string> targets;  // output -> input
  for (const auto& row : m.rows) {
    const fs::path input = manifest.parent_path() / row[column];
    const fs::path output = output_of(o, f, input);
    if (auto [at, fresh] = targets.emplace(output.string(), input.string()); !fresh)
      pc::fail("export", at->second + " and " + input.string() + " would both be written to " + output.string(), 1);
  }
  fs::create_directories(o.output, ec);
  if (ec) pc::fail("export", o.output + ": cannot create the folder: " + ec.message(), 2);
  int status = 0;
  std::size_t written = 0;
  for (const auto& row : m.rows) {
    const fs::path input = manifest.parent_path() / row[column];
    const fs::path output = output_of(o, f, input);
    const int s = status_of([&] {
      if (!request) return pc::write_output("export", output.string(), export_one(o, *f.picture, input.string()));
      fs::create_directories(output.parent_path(), ec);
      solvers::Request r = *request;
      add_provenance(r, m, row);
      export_solver(r, input.string(), output.string(), false);
    });
    if (s == 0) ++written;
    status = std::max(status, s);
  }
  std::cout << "exported " << written << " of " << m.rows.size() << " aggregates to " << o.output << " ("
            << o.format << ")\n";
  return status;
}

void add_solver_options(CLI::App* cmd, SolverOptions& s) {
  cmd->add_option("--monomer-radius", s.monomer_radius,
                  "solver formats: the monomer radius with its unit, '15nm' or 15 nm (m, cm, mm, um, nm, pm, A)")
      ->expected(1, 2);
  cmd->add_option("--wavelength", s.wavelength, "solver formats: the wavelength in vacuum with its unit, '532nm' or 532 nm")
      ->expected(1, 2);
  cmd->add_option("--index", s.index,
                  "solver formats: the complex refractive index RE,IM of a material; once per material: the "
                  "monomers, then the coat, then the necks (with --neck-material)")
      ->expected(1)
      ->take_all();
  cmd->add_option("--overlap", s.overlap,
                  "solver formats: necking, every centre distance times (1 - C) about the centroid (0 <= C < 1; no "
                  "three monomers may share more than a point)");
  cmd->add_option("--coat", s.coat,
                  "solver formats: shell:T (a shell of thickness T on every monomer) or sphere:T (one sphere about "
                  "the aggregate, T beyond its farthest monomer); T in monomer radii or with a unit (2nm)");
  cmd->add_flag("--neck-material", s.neck_material,
                "dipole targets: the sites inside two or more monomers as a material of their own (after monomer and coat)");
  cmd->add_option("--dipoles-per-diameter", s.per_diameter,
                  "dipole targets and ddscat-spheres: lattice sites across a monomer diameter");
  cmd->add_option("--max-dipoles", s.max_dipoles,
                  "dipole targets: refuse more dipoles than this (default: the machine's memory over 64 bytes, at "
                  "most 2^31 - 1)");
}

}  // namespace

void add_export_command(CLI::App& app) {
  auto o = std::make_shared<ExportSettings>();
  CLI::App* cmd = app.add_subcommand(
      "export", "Write an aggregate (or, with --from, every aggregate of a batch) as extended XYZ, legacy VTK "
                "polydata, 'radius x y z' lines or CSV, or as the input of a solver (MSTM, CELES, DDSCAT, ADDA, ZENO)");
  auto* file = cmd->add_option("file", o->file, "coordinate file (the console program's layout or XYZ)");
  auto* from = cmd->add_option("--from", o->from, "a batch's manifest (DIR/manifest.csv, or DIR): export every aggregate");
  file->excludes(from);
  cmd->add_option("--to", o->format,
                  "xyz (extended XYZ), vtk (legacy VTK polydata with a radius array), spheres ('radius x y z' "
                  "per line), csv (header x,y,z,radius); solvers: mstm4, mstm3, celes, ddscat-spheres, "
                  "ddscat-dipoles, adda, zeno (see docs/solvers.md)")
      ->required()
      ->check(CLI::IsMember({"xyz", "vtk", "spheres", "csv", "mstm4", "mstm3", "celes", "ddscat-spheres",
                             "ddscat-dipoles", "adda", "zeno"}));
  add_output(cmd, "-o,--output", o->output, "file to write (with --from: the folder for the files)")->required();
  add_real(cmd, "--radius", o->radius,
           "xyz, vtk, spheres, csv: monomer radius in the unit wanted, 1e-12 to 1e12: every length is written "
           "as monomer radii times R (default: the file's own, 1 for the console program's layout: monomer radii)",
           smallest_radius, largest_radius);
  add_solver_options(cmd, o->solver);
  cmd->callback([o] {
    give_back_file(o->solver.monomer_radius, o->file);
    give_back_file(o->solver.wavelength, o->file);
    if (o->file.empty() && o->from.empty()) throw CLI::RequiredError("FILE or --from MANIFEST");
    BatchFormat f{pictures::export_format_from_name(o->format), solvers::format_from_name(o->format)};
    check_family(*o, f.solver.has_value());
    if (!o->from.empty()) {
      if (const int status = export_batch(*o, f); status != 0) throw CLI::RuntimeError(status);
      return;
    }
    if (!f.solver) return pc::write_output("export", o->output, export_one(*o, *f.picture, o->file));
    solvers::Request r = solver_request(o->solver, *f.solver);
    add_provenance(r, o->file);
    export_solver(r, o->file, o->output, true);
  });
}

}  // namespace aggregate::detail::cli
