/*
 * Builds the text that goes with a picture. aggregate_caption() states the size and fractal
 * dimension from a quality record, source_line() tells where the aggregate came from, and
 * with_source() joins the two. Absent optional values are left out, not shown as blanks.
 */
#include "pictures/caption.h"

#include <cmath>
#include <cstdio>

namespace aggregate::detail::pictures {

namespace {

// The digits are significant ones: with 4, 12.3456 gives "12.35" and 123456 gives "1.235e+05".
std::string number(double v, int digits) {
  if (!std::isfinite(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

constexpr const char* separator = " \u00b7 ";

}  // namespace

// Trailing separators go first, so "runs/a.dat/" gives "a.dat"; "/" alone gives an empty name.
std::string base_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string source_line(const PictureSource& s) {
  std::string line = base_name(s.file);
  auto add = [&](const std::string& part) { line += (line.empty() ? "" : separator) + part; };
  if (s.mode) add(*s.mode);
  // Both values are needed, and mode "chain" leaves them out even when they are set.
  if ((!s.mode || *s.mode != "chain") && s.kf && s.df) add("kf " + number(*s.kf, 6) + separator + std::string("Df ") + number(*s.df, 6));
  if (s.seed) add("seed " + std::to_string(*s.seed));
  if (s.precision) add(*s.precision);
  return line;
}

std::string aggregate_caption(const analysis::QualityRecord& q, const std::optional<PictureSource>& source,
                              double monomer_radius) {
  std::string s = "N = " + std::to_string(q.n) + "   Rg = " + number(q.rg, 4) + " monomer radii (solid spheres " +
                  number(q.morphology.rg_solid, 4);
  // With a radius of 1 both figures would be equal; with 2.5, an Rg of 4 adds "10 in the file's
  // unit".
  if (monomer_radius != 1) s += "; " + number(q.rg * monomer_radius, 4) + " in the file's unit";
  s += ")   ";
  if (q.fit.valid) {
    char df[96];
    std::snprintf(df, sizeof df, "Df = %.2f (fit s.e. %.2f, ", q.fit.df, q.fit.df_stderr);
    s += df + q.fit.method + ")";
  } else {
    s += "Df: no estimate (too few monomers)";
  }
  return with_source(s, source);
}

std::string with_source(const std::string& caption, const std::optional<PictureSource>& source) {
  if (!source) return caption;
  const std::string line = source_line(*source);
  if (caption.empty()) return line;
  return line.empty() ? caption : caption + "   " + line;
}

}  // namespace aggregate::detail::pictures
