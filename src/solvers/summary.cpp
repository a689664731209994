/*
 * Describes a prepared aggregate in single lines of text, one helper per topic, gathered by
 * summary_lines in a fixed order. The helpers only read the prepared data and derive a few figures
 * from it, such as the coat volume and the deviation of the voxel volume. Values that may be
 * missing, such as the monomer radius or the wavelength, are reported as not given instead of
 * failing. The dipole line needs the counts of a finished lattice sweep, so it appears only when
 * the caller passes them.
 */
#include "solvers/summary.h"

#include <cmath>
#include <cstdio>

#include "solvers/numbers.h"

namespace aggregate::detail::solvers {

namespace {

// Prints to a number of significant digits, not decimals; infinities and NaN become a word, so a
// header never shows a platform's own spelling of them.
std::string g(double v, int digits = 7) {
  if (!std::isfinite(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Control characters (a line break in a file name) as blanks.
std::string one_line(std::string_view text) {
  // The cast matters where char is signed: bytes of UTF-8 text above 0x7f would otherwise be
  // negative, count as below 0x20 and turn into blanks.
  std::string s;
  for (char c : text) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  return s;
}

std::string settings_line(const Prepared& p) {
  if (p.provenance.settings.empty())
    return "settings and seed: not known (the file is not listed in a batch manifest beside it)";
  std::string s = "settings:";
  // Keys and values are cleaned too, since a line break inside one would end the comment line and
  // leave the rest as solver input.
  for (const auto& [key, value] : p.provenance.settings) s += " " + one_line(key) + "=" + one_line(value);
  return s;
}

std::string optics_line(const Prepared& p) {
  const Optics& o = p.optics;
  std::string s = "monomer radius a = " + (o.monomer_radius ? decimal(o.monomer_radius->value) + " " + o.monomer_radius->unit : "not given");
  s += "; wavelength " + (o.wavelength ? decimal(o.wavelength->value) + " " + o.wavelength->unit : "not given");
  if (o.monomer_radius && o.wavelength) s += "; monomer size parameter 2 pi a / lambda = " + decimal(o.size_parameter());
  return s;
}

std::string materials_line(const Prepared& p) {
  std::string s;
  for (int m = 1; m <= p.materials.count(); ++m) {
    s += (m > 1 ? "; " : "") + std::string("material ") + std::to_string(m) + " (" + material_name(p.materials, m) + ")";
    // The index is left out for a material that has no entry in the list, which also keeps the
    // access in range.
    if (m <= static_cast<int>(p.optics.indices.size())) s += " index " + index_text(p.optics.indices[m - 1]);
  }
  return s;
}

std::string post_steps_line(const Prepared& p) {
  std::string s = "post-steps: ";
  // An overlap of 0.1 is reported as centre distances times 0.9. The radius of gyration before the
  // step is shown only here; otherwise the final one says it all.
  if (p.overlap > 0)
    s += "overlap C = " + decimal(p.overlap) + " (centre distances times " + decimal(1 - p.overlap) +
         " about the centroid; centre Rg " + g(p.rg_before) + " a to " + g(p.rg_after) + " a)";
  else
    s += "no overlap (centre Rg " + g(p.rg_after) + " a)";
  if (p.coat.kind == CoatKind::shell) s += "; coat: a shell of " + length_text(p, p.coat.thickness) + " on every monomer";
  if (p.coat.kind == CoatKind::sphere)
    s += "; coat: one sphere of radius " + length_text(p, p.coats.front().r) + " about the centroid";
  return s;
}

std::string certificate_line(const Prepared& p) {
  const Certificate& c = p.certificate;
  return "geometry: closest centre distance " + g(c.closest) + " a; " + std::to_string(c.contact_pairs) +
         " contact pairs, " + std::to_string(c.overlapping_pairs) + " overlapping pairs (tolerance " + g(c.tol) + " a)";
}

std::string volume_line(const Prepared& p) {
  const UnionMeasure& u = p.monomer_union;
  std::string s = "volumes: monomers " + g(u.volume) + " a^3 (" +
                  (u.exact ? "union, exact by pairwise lenses" : "lower bound: three monomers share more than a point") +
                  "; sum of spheres " + g(u.sphere_volume) + " a^3; surface " + g(u.surface) + " a^2)";
  // The coat's volume is what remains of the whole material after the monomer union is taken away,
  // so both must be in the same cubic monomer radii.
  if (p.coat.kind != CoatKind::none)
    s += "; coat " + g(p.material_volume - u.volume) + " a^3" + (p.material_volume_exact ? "" : " (lower bound)");
  s += "; material " + g(p.material_volume) + " a^3; aeff = " + length_text(p, equivalent_radius(p)) + " from " +
       p.aeff_source;
  return s;
}

std::string dipole_line(const Prepared& p, const DipoleCounts& d) {
  std::string s = "dipoles: " + std::to_string(p.per_diameter) + " per monomer diameter, spacing d = " +
                  length_text(p, 2.0 / p.per_diameter) + "; " + std::to_string(d.total) + " dipoles (";
  for (int m = 1; m <= p.materials.count(); ++m)
    s += (m > 1 ? ", " : "") + material_name(p.materials, m) + " " + std::to_string(d.by_material[m - 1]);
  // The percentage is the relative excess of the lattice over the analytic volume: 4.2 against 4.0
  // gives 100 * (1.05 - 1), printed as 5%.
  const double v = voxel_volume(p, d);
  s += "; in necks " + std::to_string(d.in_necks) + "); voxel volume N d^3 = " + g(v) + " a^3 against the analytic " +
       g(p.material_volume) + " a^3" + (p.material_volume_exact ? "" : " (a lower bound)") + " (" +
       g(100 * (v / p.material_volume - 1), 3) + "%)";
  return s;
}

}  // namespace

std::string index_text(std::complex<double> m) { return decimal(m.real()) + "+" + decimal(m.imag()) + "i"; }

std::string length_text(const Prepared& p, double monomer_radii) {
  std::string s = g(monomer_radii) + " a";
  if (p.optics.monomer_radius)
    s += " = " + g(monomer_radii * p.optics.monomer_radius->value) + " " + p.optics.monomer_radius->unit;
  return s;
}

// The neck's number depends on the coat: 3 when there is one, 2 when there is not. This must
// follow the numbering of Materials::neck().
std::string material_name(const Materials& materials, int m) {
  if (m == 1) return "monomer";
  if (materials.coat && m == 2) return "coat";
  return "neck";
}

// Each dipole stands for one cube of side 2/n. With 20 per diameter the side is 0.1, so 1000
// dipoles fill 1 cubic monomer radius.
double voxel_volume(const Prepared& p, const DipoleCounts& dipoles) {
  const double d = 2.0 / p.per_diameter;
  return static_cast<double>(dipoles.total) * d * d * d;
}

// Callers may rely on positions, as ddscat_spheres does. The optional dipole line therefore comes
// last, where it shifts no other index.
std::vector<std::string> summary_lines(const Prepared& p, const DipoleCounts* dipoles) {
  std::vector<std::string> lines = {
      "aggregate of " + std::to_string(p.monomers.size()) + " monomers from " + one_line(p.provenance.source),
      settings_line(p), optics_line(p), materials_line(p), post_steps_line(p), certificate_line(p), volume_line(p)};
  if (dipoles != nullptr) lines.push_back(dipole_line(p, *dipoles));
  return lines;
}

}  // namespace aggregate::detail::solvers
