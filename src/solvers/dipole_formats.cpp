/*
 * Writes dipole lattices as text for DDSCAT and ADDA and composes the settings that go with them.
 * Both writers put their header into a chunk and hand it to a shared routine, which appends the
 * dipoles run by run and sends the chunk on as it fills. The settings are built separately from
 * the prepared aggregate and the dipole counts. ADDA's must exist before its target is written,
 * because the command and notes go into the file's comments. Wavelength and monomer radius are
 * read unchecked where sizes are formed, so they must be set.
 */
#include "solvers/dipole_formats.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "solvers/numbers.h"
#include "solvers/summary.h"

namespace aggregate::detail::solvers {

namespace {

constexpr std::size_t chunk_size = std::size_t{1} << 20;

// Sends the chunk on once it is large.
void spill(std::string& chunk, Output& out) {
  // Tested once per run of dipoles, so a chunk can pass the limit by the text of one run.
  if (chunk.size() < chunk_size) return;
  out.write(chunk);
  chunk.clear();
}

// The quotes are part of the text. The number keeps the file names apart even if two materials
// share a name.
std::string dielectric_file(const Prepared& p, int m) {
  return "'material" + std::to_string(m) + "_" + material_name(p.materials, m) + ".tab'";
}

// The count comes first, then the files in order of material number, which is how the ICOMP
// columns refer to them.
std::vector<std::string> dielectric_lines(const Prepared& p) {
  std::vector<std::string> lines = {std::to_string(p.materials.count()) + " = NCOMP = number of dielectric materials"};
  for (int m = 1; m <= p.materials.count(); ++m) lines.push_back(dielectric_file(p, m));
  return lines;
}

std::string um(double v) { return decimal(v) + " um"; }

double wavelength_um(const Prepared& p) { return p.optics.wavelength->metres / 1e-6; }

// The target's dipoles after `chunk`, a line each: `start` writes what
// comes before x (DDSCAT's dipole number), then x, y, z and `materials`
// copies of the site's material number; sent on in chunks.
template <class Start>
void write_dipole_lines(const Voxels& voxels, int materials, std::string& chunk, Output& out, Start start) {
  // The extra room takes the overshoot of an ordinary run without reallocating.
  chunk.reserve(chunk_size + 4096);
  std::string tail;
  voxels.sweep([&](std::span<const Run> runs) {
    for (const Run& r : runs) {
      // Only x changes along a run, so the rest of the line is formed once. For y = 2, z = 7,
      // material 1 and three copies it is " 2 7 1 1 1", put after each x.
      tail.clear();
      tail += ' ';
      append_integer(tail, r.iy);
      tail += ' ';
      append_integer(tail, r.iz);
      for (int k = 0; k < materials; ++k) {
        tail += ' ';
        append_integer(tail, r.material);
      }
      tail += '\n';
      // Both ends of the run belong to it.
      for (std::int32_t x = r.ix0; x <= r.ix1; ++x) {
        start(chunk);
        append_integer(chunk, x);
        chunk += tail;
      }
      spill(chunk, out);
    }
  });
  // Sends the remainder, which is the header alone when the sweep gives no runs.
  out.write(chunk);
}

// Materials count from 1 and the indices from 0, hence the m - 1.
void add_dielectric_notes(const Prepared& p, SolverUse& use) {
  for (int m = 1; m <= p.materials.count(); ++m)
    use.notes.push_back(dielectric_file(p, m) + ": a dielectric file that gives material " + std::to_string(m) + " (" +
                        material_name(p.materials, m) + ") the index " + index_text(p.optics.indices[m - 1]) +
                        " at the wavelength");
}

}  // namespace

// The equivalent radius is in monomer radii, so the monomer's size in metres turns it into a
// length.
double aeff_um(const Prepared& p) { return equivalent_radius(p) * p.optics.monomer_radius->metres / 1e-6; }

void write_ddscat_shape(const Prepared& p, const Voxels& voxels, const DipoleCounts& counts, Output& out) {
  std::string line1 = std::to_string(p.monomers.size()) + " monomers, a = " + decimal(p.optics.monomer_radius->value) +
                      " " + p.optics.monomer_radius->unit + ", " + std::to_string(p.per_diameter) +
                      " dipoles per diameter";
  // Cuts the description to 67 characters. The min matters because resize would pad a shorter line
  // with null characters.
  line1.resize(std::min<std::size_t>(line1.size(), 67));
  // NAT is written before the sweep, so counts must come from these same voxels or it will
  // disagree with the lines that follow.
  std::string chunk = line1 + "\n" + std::to_string(counts.total) + " = NAT\n" +
                      "1.0 0.0 0.0 = A_1 vector\n"
                      "0.0 1.0 0.0 = A_2 vector\n"
                      "1.0 1.0 1.0 = lattice spacings (d_x,d_y,d_z)/d\n"
                      "0.0 0.0 0.0 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d for dipole 0 0 0\n"
                      "JA IX IY IZ ICOMP(x,y,z)\n";
  // Runs on across all runs of the sweep, so the dipoles are numbered without gaps from 1.
  std::int64_t ja = 0;
  // The material of each axis of the dipole's polarisability.
  write_dipole_lines(voxels, 3, chunk, out, [&](std::string& c) {
    append_integer(c, ++ja);
    c += ' ';
  });
}

void write_adda_target(const Prepared& p, const Voxels& voxels, const DipoleCounts& counts, const SolverUse& use,
                       Output& out) {
  std::string chunk;
  for (const std::string& line : summary_lines(p, &counts)) chunk += "# " + line + "\n";
  chunk += "# run: " + use.command + "\n";
  for (const std::string& note : use.notes) chunk += "# " + note + "\n";
  // Decides both the Nmat line and the material column, which must appear together or not at all.
  const bool several = p.materials.count() > 1;
  if (several) chunk += "Nmat=" + std::to_string(p.materials.count()) + "\n";  // right after the comments
  // The material column only with several materials.
  write_dipole_lines(voxels, several ? 1 : 0, chunk, out, [](std::string&) {});
}

SolverUse ddscat_dipoles_use(const Prepared& p, const DipoleCounts& counts) {
  SolverUse use;
  use.par_lines = {"'FROM_FILE' = CSHAPE*9 shape directive", "no SHPAR parameters needed for FROM_FILE"};
  for (const std::string& line : dielectric_lines(p)) use.par_lines.push_back(line);
  const double aeff = aeff_um(p);
  // Solves NAT d^3 = 4/3 pi aeff^3 for d. It differs from the lattice's spacing as far as the
  // dipoles' total volume differs from the material volume.
  const double d_target = aeff * std::cbrt(4 * std::numbers::pi / (3 * static_cast<double>(counts.total)));
  // A monomer diameter is 2 radii, so 10 dipoles per diameter and a radius of 0.05 um give 0.01
  // um.
  const double d_lattice = 2.0 / p.per_diameter * p.optics.monomer_radius->metres / 1e-6;
  use.notes = {"aeff = " + um(aeff) + ": the radius of the sphere of the aggregate's material volume (" + p.aeff_source +
               "), so that DDSCAT's dipole spacing aeff (4 pi / 3 NAT)^(1/3) = " + um(d_target) + " (the lattice's own: " + um(d_lattice) + ")",
               "wavelength = " + um(wavelength_um(p)),
               "the target file must be named shape.dat, in the folder where ddscat runs"};
  add_dielectric_notes(p, use);
  return use;
}

SolverUse ddscat_spheres_use(const Prepared& p, const std::string& target) {
  // Infinite starts let the first ball set both ends. Without monomers the extent would not be
  // finite.
  double low = INFINITY, high = -INFINITY;
  for (const Ball& b : p.monomers) {
    low = std::min(low, b.c.x - b.r);
    high = std::max(high, b.c.x + b.r);
  }
  SolverUse use;
  // The extent is in monomer radii and there are per_diameter / 2 spacings to a radius: an extent
  // of 4 at 10 per diameter gives 20.
  const double shpar1 = (high - low) * p.per_diameter / 2.0;
  use.par_lines = {"'SPHERES_N' = CSHAPE*9 shape directive", decimal(shpar1) + " 0 '" + target + "'"};
  for (const std::string& line : dielectric_lines(p)) use.par_lines.push_back(line);
  use.notes = {"SHPAR1 = " + decimal(shpar1) + ": the target's extent along x, " + decimal(high - low) +
               " monomer radii, in dipole spacings at " + std::to_string(p.per_diameter) +
               " per monomer diameter; SHPAR2 = 0: the target axes are the file's x and y",
               "aeff = " + um(aeff_um(p)) + ": the radius of the sphere of the spheres' material volume (" + p.aeff_source + ")",
               "wavelength = " + um(wavelength_um(p))};
  add_dielectric_notes(p, use);
  return use;
}

SolverUse adda_use(const Prepared& p, const DipoleCounts& counts, const std::string& target) {
  // With ADDA's default wavelength 2 pi (um), -eq_rad is the size parameter
  // of the volume-equivalent sphere, 2 pi aeff / lambda.
  const double x_eff = 2 * std::numbers::pi * aeff_um(p) / wavelength_um(p);
  SolverUse use;
  // The index pairs follow -m in order of material number, real part before imaginary, matching
  // the numbers in the target's material column.
  use.command = "adda -shape read " + target + " -m";
  for (int m = 1; m <= p.materials.count(); ++m)
    use.command += " " + decimal(p.optics.indices[m - 1].real()) + " " + decimal(p.optics.indices[m - 1].imag());
  use.command += " -eq_rad " + decimal(x_eff);
  // A size parameter of 1 at 20 dipoles per diameter gives d = 0.1, and so 2 pi / 0.1, about 63
  // dipoles per wavelength.
  const double d = 2.0 / p.per_diameter * p.optics.size_parameter();  // the lattice's spacing, times 2 pi / lambda
  // The spacing that follows from x_eff and the dipole count, by the same volume balance as in
  // ddscat_dipoles_use. In these units a wavelength is 2 pi long, so dividing by the spacing gives
  // dipoles per wavelength.
  const double dpl_true = 2 * std::numbers::pi / (x_eff * std::cbrt(4 * std::numbers::pi / (3 * static_cast<double>(counts.total))));
  use.notes = {"-eq_rad " + decimal(x_eff) + " = 2 pi aeff / lambda with aeff = " + um(aeff_um(p)) +
                   " (the material volume: " + p.aeff_source +
                   ") at ADDA's default wavelength 2 pi: every length in units of lambda / 2 pi",
               "dipoles per wavelength that result: " + decimal(dpl_true) + " (the lattice's own: " +
                   decimal(2 * std::numbers::pi / d) + ")"};
  return use;
}

}  // namespace aggregate::detail::solvers
