/*
 * Turns a request into the set of files one solver reads, refusing beforehand what the solver or
 * the disk cannot take. export_for_solver first calls prepare, which checks the options, applies
 * overlap and coat and measures the result; it then works out the file names and hands over to one
 * writer for dipole targets or another for spheres. Both writers fill all their files before
 * committing the first, so a failure while writing drops the unfinished replacements. The position
 * of a name in the list carries meaning: the main file comes first and the JSON sidecar last.
 */
#include "solvers/solver_export.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include "solvers/dipole_formats.h"
#include "solvers/numbers.h"
#include "solvers/output.h"
#include "solvers/sidecar.h"
#include "solvers/sphere_formats.h"
#include "solvers/summary.h"

namespace aggregate::detail::solvers {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& option, const std::string& why) { throw Refusal(option + ": " + why); }

std::string solver_of(Format f) {
  switch (f) {
    case Format::mstm4: return "MSTM 4";
    case Format::mstm3: return "MSTM 3";
    case Format::celes: return "CELES";
    case Format::ddscat_spheres: return "DDSCAT's SPHERES_N target";
    case Format::ddscat_dipoles: return "DDSCAT's FROM_FILE target";
    case Format::adda: return "ADDA's target";
    case Format::zeno: return "ZENO";
  }
  return "";
}

bool is_t_matrix(Format f) { return f == Format::mstm4 || f == Format::mstm3 || f == Format::celes; }

// check_optics and prepare both go through here, so the indices are counted against the same
// materials that the files later use.
Materials materials_of(const Request& r) {
  return {r.coat.kind != CoatKind::none, r.neck_material};
}

void check_optics(const Request& r) {
  const Materials materials = materials_of(r);
  const std::string who = solver_of(r.format);
  // A monomer radius is still accepted for ZENO, though not needed; it lets the sidecar give
  // physical volumes.
  if (r.format == Format::zeno) {
    if (r.optics.wavelength) refuse("--wavelength", "ZENO computes no optical property; leave it out");
    if (!r.optics.indices.empty()) refuse("--index", "ZENO computes no optical property; leave it out");
    return;
  }
  if (!r.optics.monomer_radius) refuse("--monomer-radius", who + " needs the monomer radius (for instance 15nm)");
  if (!r.optics.wavelength) refuse("--wavelength", who + " needs the wavelength (for instance 532nm)");
  // 15 nm at 532 nm gives about 0.177. The test also catches a quotient that overflowed or sank to
  // zero.
  const double x = r.optics.size_parameter();
  if (!(std::isfinite(x) && x > 0))
    refuse("--wavelength", "the monomer size parameter 2 pi a / lambda is not a usable number");
  const auto given = static_cast<int>(r.optics.indices.size());
  if (given != materials.count()) {
    std::string names;
    for (int m = 1; m <= materials.count(); ++m) names += (m > 1 ? ", " : "") + material_name(materials, m);
    refuse("--index", std::to_string(materials.count()) + " material(s) (" + names + ") need as many indices, " +
                          std::to_string(given) + " given");
  }
  // Absorption is a positive imaginary part here, so a negative one is refused along with NaN and
  // infinity.
  for (const auto& m : r.optics.indices)
    if (!std::isfinite(m.real()) || !std::isfinite(m.imag()) || !(m.real() > 0) || m.imag() < 0)
      refuse("--index", index_text(m) + " is not a refractive index (real part positive, imaginary not negative)");
  if (r.format == Format::adda)
    for (const auto& m : r.optics.indices)
      if (m == std::complex<double>(1, 0)) refuse("--index", "ADDA refuses an index of exactly 1 (give 1.00001,0)");
}

void check_coat(const Request& r) {
  const std::string who = solver_of(r.format);
  if (r.coat.kind == CoatKind::none) return;
  if (r.format == Format::mstm3 || r.format == Format::celes || r.format == Format::ddscat_spheres)
    refuse("--coat", who + " takes one material: a coat needs mstm4, ddscat-dipoles or adda");
  if (r.format == Format::zeno && r.coat.kind == CoatKind::sphere)
    refuse("--coat", "ZENO would see the enclosing sphere alone; a shell (shell:T) makes the body thicker");
  if (r.format == Format::mstm4 && r.coat.kind == CoatKind::sphere && !(r.coat.thickness > 0))
    refuse("--coat", "MSTM's enclosing sphere must hold every monomer inside it: give it a thickness above 0");
}

// What the format takes at all, before the optics are looked at.
void check_steps(const Request& r) {
  // Concerns only the overlap option; monomers that already overlap in the input get a warning in
  // warnings_of.
  if (r.overlap > 0 && is_t_matrix(r.format))
    refuse("--overlap", solver_of(r.format) + " needs spheres that do not intersect (the multiple-sphere method); "
                        "overlapping monomers go to ddscat-spheres, ddscat-dipoles, adda or zeno");
  check_coat(r);
  if (r.neck_material && !is_dipole_target(r.format))
    refuse("--neck-material", "necks are a material of their own in dipole targets only (ddscat-dipoles, adda)");
  const bool lattice = is_dipole_target(r.format) || r.format == Format::ddscat_spheres;
  // 0 stands for not given, so the lattice formats refuse it and the others refuse anything else.
  if (lattice && r.dipoles_per_diameter < 1)
    refuse("--dipoles-per-diameter", solver_of(r.format) + " needs the dipoles across a monomer diameter (for instance 10)");
  if (!lattice && r.dipoles_per_diameter != 0)
    refuse("--dipoles-per-diameter", "only dipole targets and ddscat-spheres have a lattice");
  if (r.dipoles_per_diameter > 100000) refuse("--dipoles-per-diameter", "at most 100000");
}

// MSTM's nested spheres: a coated monomer's outer sphere may meet no other.
void check_nested(const Prepared& p) {
  // Needs coated_union, so it can run only once prepare has measured the shells.
  if (p.format != Format::mstm4 || p.coat.kind != CoatKind::shell) return;
  if (p.coated_union && p.coated_union->intersecting_pairs > 0)
    refuse("--coat", "the coated monomers' outer spheres intersect (" +
                         std::to_string(p.coated_union->intersecting_pairs) +
                         " pairs), which MSTM's spheres may not; an enclosing coat (sphere:T) or a dipole target "
                         "(ddscat-dipoles, adda) takes shells");
}

// The result goes into the sidecar as well as to the caller, so a writer that adds a warning has
// to do so before it builds the sidecar.
std::vector<std::string> warnings_of(const Prepared& p) {
  std::vector<std::string> w;
  if (is_t_matrix(p.format) && p.certificate.overlapping_pairs > 0)
    w.push_back(std::to_string(p.certificate.overlapping_pairs) + " pairs of monomers overlap by more than " +
                decimal(p.certificate.tol) + " a; the multiple-sphere method needs spheres that do not intersect");
  if (!p.material_volume_exact)
    w.push_back("three spheres share more than a point: the material volume is a lower bound (pairwise lenses)");
  if (is_dipole_target(p.format) && p.optics.wavelength) {
    // k d is the size parameter times the spacing in radii, 2 / per_diameter: 0.177 at 10 dipoles
    // per diameter gives 0.035.
    const double kd = p.optics.size_parameter() * 2.0 / p.per_diameter;
    for (std::size_t m = 0; m < p.optics.indices.size(); ++m)
      if (std::abs(p.optics.indices[m]) * kd > 1)
        w.push_back("|m| k d = " + decimal(std::abs(p.optics.indices[m]) * kd) + " for material " + std::to_string(m + 1) +
                    ", above 1: more dipoles per diameter are wanted for the dipole approximation");
  }
  return w;
}

}  // namespace

std::int64_t default_dipole_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  // 16 GiB at 64 bytes a dipole allows 268435456. A failed sysconf returns -1 and leaves only the
  // INT32_MAX bound, which also takes over from 128 GiB up. Widening before the product keeps it
  // from being formed in a narrower long.
  const std::int64_t by_memory = pages > 0 && page > 0 ? std::int64_t{pages} * page / 64 : INT32_MAX;
  return std::min<std::int64_t>(INT32_MAX, by_memory);
}

std::vector<std::string> file_names(Format format, const std::string& path) {
  // The writers index into this list: entry 1 is the .inp for mstm4 and the .par.txt for the
  // DDSCAT formats, and the sidecar is last.
  std::vector<std::string> names = {path};
  if (format == Format::mstm4) {
    fs::path input = fs::path(path).replace_extension(".inp");
    // agg.pos gives agg.inp; a main file already called agg.inp gives agg.inp.inp, since the two
    // would otherwise share a name.
    names.push_back(input.string() == path ? path + ".inp" : input.string());
  }
  if (format == Format::ddscat_spheres || format == Format::ddscat_dipoles) names.push_back(path + ".par.txt");
  names.push_back(path + ".json");
  return names;
}

Prepared prepare(const Request& r) {
  // No radii means monomers of radius 1, the unit of the lengths here. The two checks below throw
  // invalid_argument because they concern the calling code, not an option.
  std::vector<double> radii = r.radii.empty() ? std::vector<double>(r.centres.size(), 1.0) : r.radii;
  if (radii.size() != r.centres.size()) throw std::invalid_argument("one radius per monomer");
  if (r.centres.empty()) throw std::invalid_argument("no monomer");
  check_steps(r);
  check_optics(r);
  // Called whatever the overlap is, so negative values, NaN and those of 1 or more are refused
  // here; check_steps looks only at positive ones for the T-matrix formats.
  if (const auto why = overlap_refusal(r.centres, radii, r.overlap)) refuse("--overlap " + decimal(r.overlap), *why);
  Prepared p;
  p.format = r.format;
  p.coat = r.coat;
  p.overlap = r.overlap;
  p.materials = materials_of(r);
  p.optics = r.optics;
  p.provenance = r.provenance;
  p.per_diameter = r.dipoles_per_diameter;
  const std::vector<analysis::Vec3> centres = r.overlap > 0 ? overlapped(r.centres, r.overlap) : r.centres;
  p.rg_before = centre_rg(r.centres);
  p.rg_after = centre_rg(centres);
  p.monomers = monomer_balls(centres, radii);
  p.coats = coat_balls(p.monomers, r.coat);
  p.certificate = certify(p.monomers, r.tol);
  p.monomer_union = measure_union(p.monomers);
  p.material_volume = p.monomer_union.volume;
  p.material_volume_exact = p.monomer_union.exact;
  // The coat's volume takes the place of the monomers' and is not added to it, because the outer
  // spheres already contain them.
  if (r.coat.kind == CoatKind::shell) {
    p.coated_union = measure_union(p.coats);  // each shell holds its monomer
    p.material_volume = p.coated_union->volume;
    p.material_volume_exact = p.coated_union->exact;
  } else if (r.coat.kind == CoatKind::sphere) {
    p.material_volume = 4.0 / 3.0 * std::numbers::pi * std::pow(p.coats.front().r, 3);
  }
  p.aeff_volume = p.material_volume;
  p.aeff_source = r.coat.kind == CoatKind::sphere ? "the enclosing sphere"
                  : p.material_volume_exact       ? "the union of the spheres, exact by pairwise lenses"
                                                  : "a lower bound by pairwise lenses (three spheres share more than a point)";
  check_nested(p);
  return p;
}

namespace {

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// The bytes are written but a replaced file does not have its name yet: the caller has to commit
// it, and destroying it first discards them.
std::unique_ptr<StreamedFile> file_of(const std::string& path, std::string_view bytes) {
  auto f = std::make_unique<StreamedFile>(path);
  f->write(bytes);
  return f;
}

std::string par_text(const SolverUse& use) {
  std::string s;
  for (const std::string& line : use.par_lines) s += line + "\n";
  return s;
}

// Naming files[1] assumes that only the DDSCAT formats bring par lines, where that entry is the
// .par.txt.
void tell(Written& w, const SolverUse& use) {
  if (!use.par_lines.empty()) w.lines.push_back("ddscat.par lines (also in " + w.files[1] + "):");
  for (const std::string& line : use.par_lines) w.lines.push_back("  " + line);
  if (!use.command.empty()) w.lines.push_back("run: " + use.command);
  for (const std::string& note : use.notes) w.lines.push_back(note);
}

int digits(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

// Refuses a count beyond the limit, or a file beyond the folder's free space.
void check_count(const Prepared& p, const Request& r, const DipoleCounts& c, const std::string& path) {
  const std::int64_t limit = r.max_dipoles > 0 ? r.max_dipoles : default_dipole_limit();
  const std::string option = "--dipoles-per-diameter " + std::to_string(p.per_diameter);
  if (c.total > limit)
    refuse(option, std::to_string(c.total) + " dipoles, above the limit of " + std::to_string(limit) +
                       " (--max-dipoles; by default what the machine's memory holds at 64 bytes a dipole)");
  std::int64_t widest = 1;
  // Low corners can be negative, so the longest coordinate is found by magnitude; starting at 1
  // keeps at least one digit.
  for (int a = 0; a < 3; ++a) widest = std::max<std::int64_t>({widest, std::abs(std::int64_t{c.low[a]}), std::abs(std::int64_t{c.high[a]})});
  // Room for one line: dipole number, three coordinates, three material numbers and the newline.
  // For a million dipoles, coordinates up to 60 and one material that is 7 + 12 + 6 + 1 = 26
  // bytes, or 26 MB in all.
  const std::int64_t line = digits(c.total) + 3 * (digits(widest) + 2) + 3 * (digits(p.materials.count()) + 1) + 1;
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return;  // the write says why
  const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
  const double need = static_cast<double>(line) * static_cast<double>(c.total);
  if (need > free)
    refuse(option, "the target of " + std::to_string(c.total) + " dipoles takes up to " + decimal(std::ceil(need / 1e6)) +
                       " MB, and " + folder.string() + " has " + decimal(std::floor(free / 1e6)) + " MB free");
}

// Refuses, before any sweep, a target whose volume alone says it is far
// too large.
void check_estimate(const Prepared& p, const Request& r) {
  const std::int64_t limit = r.max_dipoles > 0 ? r.max_dipoles : default_dipole_limit();
  // One monomer of radius 1 at 10 dipoles per diameter gives 4.18879 / 0.008, about 524.
  const double d = 2.0 / p.per_diameter, estimate = p.material_volume / (d * d * d);
  // The margin of a tenth and 1000 dipoles allows for voxel counts that stray from the volume;
  // check_count applies the exact limit afterwards.
  if (estimate > 1.1 * static_cast<double>(limit) + 1000)
    refuse("--dipoles-per-diameter " + std::to_string(p.per_diameter),
           "about " + decimal(std::round(estimate)) + " dipoles, above the limit of " + std::to_string(limit) +
               " (--max-dipoles; by default what the machine's memory holds at 64 bytes a dipole)");
}

Written write_dipoles(Prepared p, const Request& r, const std::vector<std::string>& names) {
  check_estimate(p, r);
  const Voxels voxels(p.monomers, p.coats, p.per_diameter, p.materials);
  const DipoleCounts counts = voxels.count();
  check_count(p, r, counts, names[0]);
  // p is taken by value, so the counted volume can replace aeff_volume before the use notes, the
  // target and the sidecar are made from it. material_volume keeps the analytic figure, which the
  // sidecar sets beside the voxel volume.
  if (!p.material_volume_exact) {
    p.aeff_volume = voxel_volume(p, counts);
    p.aeff_source = "the voxel volume N d^3 (three coat spheres share more than a point: no exact union volume)";
  }
  Written w{names, {}, warnings_of(p)};
  const bool adda = p.format == Format::adda;
  const SolverUse use = adda ? adda_use(p, counts, base_name(names[0])) : ddscat_dipoles_use(p, counts);
  if (!adda && base_name(names[0]) != "shape.dat")
    w.warnings.push_back("DDSCAT reads a FROM_FILE target from a file named shape.dat: rename " + names[0]);
  std::vector<std::unique_ptr<StreamedFile>> files;
  // The target is streamed in pieces because its size grows with the number of dipoles; the
  // companions are built in memory first.
  files.push_back(std::make_unique<StreamedFile>(names[0]));
  if (adda)
    write_adda_target(p, voxels, counts, use, *files.back());
  else
    write_ddscat_shape(p, voxels, counts, *files.back());
  if (!adda) files.push_back(file_of(names[1], par_text(use)));
  files.push_back(file_of(names.back(), sidecar_json(p, names, &counts, &use, w.warnings)));
  // No replacement takes its name until all the files have been written. The commits run one after
  // another, so if one throws, those before it stay in place.
  for (auto& f : files) f->commit();
  w.lines.push_back("wrote " + names[0] + ": " + std::to_string(counts.total) + " dipoles");
  tell(w, use);
  return w;
}

// The default serves ZENO; dipole targets do not come here, since export_for_solver sends them to
// write_dipoles.
std::string sphere_bytes(const Prepared& p) {
  switch (p.format) {
    case Format::mstm4: return mstm4_spheres(p);
    case Format::mstm3: return mstm3_spheres(p);
    case Format::celes: return celes_table(p);
    case Format::ddscat_spheres: return ddscat_spheres(p);
    default: return zeno_body(p);
  }
}

Written write_spheres(const Prepared& p, const std::vector<std::string>& names) {
  Written w{names, {}, warnings_of(p)};
  std::vector<std::unique_ptr<StreamedFile>> files;
  files.push_back(file_of(names[0], sphere_bytes(p)));
  std::optional<SolverUse> use;
  if (p.format == Format::mstm4) {
    // agg.pos gives agg_mstm_output.dat. Like the name of the sphere file passed beside it, it has
    // no folder, which is why the run line says where to start MSTM.
    const std::string results = fs::path(names[0]).stem().string() + "_mstm_output.dat";
    files.push_back(file_of(names[1], mstm4_input(p, base_name(names[0]), results)));
    w.lines.push_back("run: mstm " + base_name(names[1]) + " (beside " + base_name(names[0]) + ")");
  }
  if (p.format == Format::ddscat_spheres) {
    use = ddscat_spheres_use(p, base_name(names[0]));
    files.push_back(file_of(names[1], par_text(*use)));
  }
  files.push_back(file_of(names.back(), sidecar_json(p, names, nullptr, use ? &*use : nullptr, w.warnings)));
  for (auto& f : files) f->commit();
  // Put at the front because the MSTM run line may already be in the list.
  w.lines.insert(w.lines.begin(), "wrote " + names[0] + ": " + std::to_string(p.monomers.size()) + " monomers");
  if (use) tell(w, *use);
  return w;
}

}  // namespace

Written export_for_solver(const Request& request, const std::string& path) {
  const Prepared p = prepare(request);
  const std::vector<std::string> names = file_names(request.format, path);
  // Done before a file is opened. Names are compared after lexical normalising, so out/./a and
  // out/a count as one, but symbolic links are not followed.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (fs::path(names[i]).lexically_normal() == fs::path(names[j]).lexically_normal())
        refuse("--output", names[i] + " would be written twice");
  return is_dipole_target(p.format) ? write_dipoles(p, request, names) : write_spheres(p, names);
}

}  // namespace aggregate::detail::solvers
