/*
 * Turns a prepared aggregate into the complete text of each solver's sphere input; nothing is
 * written to disk here. Each writer returns one string, built row by row from the prepared
 * monomers and coats, and numbers are printed by decimal(). The MSTM 4 sphere data and its input
 * file belong together: the stated sphere count must match the rows, and the refractive index goes
 * into one of them depending on the coat. Lengths stay in monomer radii unless a writer passes
 * another scale.
 */
#include "solvers/sphere_formats.h"

#include "solvers/numbers.h"
#include "solvers/summary.h"

namespace aggregate::detail::solvers {

namespace {

std::string fortran_complex(std::complex<double> m) { return "(" + decimal(m.real()) + "," + decimal(m.imag()) + ")"; }

void append_sphere(std::string& out, const Ball& b, double scale, char gap) {
  out += decimal(b.c.x * scale);
  out += gap;
  out += decimal(b.c.y * scale);
  out += gap;
  out += decimal(b.c.z * scale);
  out += gap;
  out += decimal(b.r * scale);
}

// "r x y z Re Im" with the blank `gap` between columns.
std::string radius_first_table(const Prepared& p, double scale, char gap) {
  // One index serves every row, so the row ending is built once. At least one index must be
  // present, and coats are not written in this layout.
  const std::complex<double> m = p.optics.indices.front();
  const std::string tail = std::string(1, gap) + decimal(m.real()) + gap + decimal(m.imag()) + "\n";
  std::string out;
  out.reserve(p.monomers.size() * 64);
  for (const Ball& b : p.monomers) {
    out += decimal(b.r * scale);
    out += gap;
    out += decimal(b.c.x * scale);
    out += gap;
    out += decimal(b.c.y * scale);
    out += gap;
    out += decimal(b.c.z * scale);
    out += tail;
  }
  return out;
}

void append_comments(std::string& out, const Prepared& p, const char* mark) {
  for (const std::string& line : summary_lines(p, nullptr)) out += mark + line + "\n";
}

}  // namespace

// Must agree with the rows mstm4_spheres writes, because the input file states this number. Ten
// monomers give 20 with shells, 11 with one enclosing sphere and 10 without a coat.
std::size_t mstm4_sphere_count(const Prepared& p) {
  if (p.coat.kind == CoatKind::shell) return 2 * p.monomers.size();
  return p.monomers.size() + p.coats.size();
}

std::string mstm4_spheres(const Prepared& p) {
  std::string out;
  out.reserve(mstm4_sphere_count(p) * 64);
  // Rows without a coat carry no index; mstm4_input then supplies the common one through
  // ref_index_scale_factor.
  if (p.coat.kind == CoatKind::none) {
    for (const Ball& b : p.monomers) {
      append_sphere(out, b, 1, ' ');
      out += '\n';
    }
    return out;
  }
  const std::string core = " " + fortran_complex(p.optics.indices[0]) + "\n";
  const std::string coat = " " + fortran_complex(p.optics.indices[1]) + "\n";
  if (p.coat.kind == CoatKind::sphere) {  // the enclosing sphere before the monomers inside it
    append_sphere(out, p.coats.front(), 1, ' ');
    out += coat;
  }
  // With shells, coats[i] belongs to monomers[i], so both lists must keep the same order and
  // length.
  for (std::size_t i = 0; i < p.monomers.size(); ++i) {
    if (p.coat.kind == CoatKind::shell) {
      append_sphere(out, p.coats[i], 1, ' ');
      out += coat;
    }
    append_sphere(out, p.monomers[i], 1, ' ');
    out += core;
  }
  return out;
}

std::string mstm4_input(const Prepared& p, const std::string& spheres, const std::string& results) {
  std::string out;
  append_comments(out, p, "! ");
  out += "! sphere data: x y z r in monomer radii; length_scale_factor = 2 pi a / lambda makes them size parameters\n";
  // Coated rows already hold their own indices, so the factor is 1; using the material index here
  // would apply it twice.
  const std::complex<double> scale = p.coat.kind == CoatKind::none ? p.optics.indices.front() : 1.0;
  out += "number_spheres\n" + std::to_string(mstm4_sphere_count(p)) + "\n";
  out += "sphere_data_input_file\n" + spheres + "\n";
  out += "length_scale_factor\n" + decimal(p.optics.size_parameter()) + "\n";
  out += "ref_index_scale_factor\n" + fortran_complex(scale) + "\n";
  out += "random_orientation\nt\n";
  out += "single_origin_expansion\nf\n";
  out += "output_file\n" + results + "\n";
  out += "end_of_options\n";
  return out;
}

std::string mstm3_spheres(const Prepared& p) { return radius_first_table(p, 1, ' '); }

std::string celes_table(const Prepared& p) { return radius_first_table(p, p.optics.radius_in_wavelength_unit(), '\t'); }

std::string ddscat_spheres(const Prepared& p) {
  std::string out = std::to_string(p.monomers.size()) + " = NS (number of spheres)\n";
  // Summary lines are picked by position, so reordering summary_lines changes what this header
  // says.
  const auto lines = summary_lines(p, nullptr);
  // Lines 2 to 4 are comments (the target axes are the file's: SHPAR2 = 0).
  out += lines[0] + "; " + lines[1] + "\n";
  out += lines[2] + "; " + lines[3] + "\n";
  out += lines[5] + "\n";
  out += "x(j) y(j) z(j) a(j) in monomer radii\n";
  for (const Ball& b : p.monomers) {
    append_sphere(out, b, 1, ' ');
    out += '\n';
  }
  return out;
}

// Converts by powers of ten: 3 mm becomes 0.3 cm, 15 um becomes 15000 nm and 250 pm becomes 2.5 A.
// Any other unit passes through unchanged.
std::pair<std::string, double> zeno_units(const units::Length& a) {
  if (a.unit == "mm") return {"cm", a.value * 0.1};
  if (a.unit == "um") return {"nm", a.value * 1000};
  if (a.unit == "pm") return {"A", a.value * 0.01};
  return {a.unit, a.value};  // m, cm, nm and A are ZENO's own
}

std::string zeno_body(const Prepared& p) {
  std::string out;
  if (p.optics.monomer_radius) {
    const auto [unit, value] = zeno_units(*p.optics.monomer_radius);
    out += "hunits " + decimal(value) + " " + unit + "\n";
  }
  // A shell's outer sphere replaces its monomer instead of joining it. With an enclosing sphere
  // the monomers themselves are listed.
  const auto& spheres = p.coat.kind == CoatKind::shell ? p.coats : p.monomers;
  for (const Ball& b : spheres) {
    out += "SPHERE ";
    append_sphere(out, b, 1, ' ');
    out += '\n';
  }
  return out;
}

}  // namespace aggregate::detail::solvers
