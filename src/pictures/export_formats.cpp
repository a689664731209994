/*
 * Writes monomer centres and radii as text in one of four layouts. export_text checks its whole
 * input first and then hands one string to the append function of the chosen layout, so a refused
 * input yields no partial text. The append functions share the helpers for lengths and radii,
 * which keeps units and digits the same in all layouts.
 */
#include "pictures/export_formats.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "text/decimal_scale.h"

namespace aggregate::detail::pictures {

namespace {

// A text for a one-line field: line breaks and other control characters
// become blanks, and it is cut to `limit` bytes.
std::string one_line(std::string_view text, std::size_t limit) {
  std::string s;
  // Without the cast, bytes of UTF-8 text would be negative where char is signed and would turn
  // into blanks; as unsigned values they are 0x80 or more and pass.
  for (char c : text) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  if (s.size() > limit) s.resize(limit);
  return s;
}

// A length of the output: the centre's coordinate in the wanted unit.
std::string length(double v, const ExportOptions& o) {
  return shortest(scaled_decimal(v, o.radius, o.source_radius));
}

// The radius of monomer i in the wanted unit.
std::string radius_of(std::size_t i, const ExportOptions& o) {
  // The common radius is already in the wanted unit and is written as it is, while individual
  // radii are in the centres' unit and need the same scaling as the coordinates.
  return o.radii.empty() ? shortest(o.radius) : length(o.radii[i], o);
}

// A value of the extended XYZ comment line in double quotes.
std::string quoted(std::string_view text) {
  std::string s = "\"";
  // The cut to 400 bytes comes before the escaping, so it cannot part a backslash from the
  // character it escapes; the quoted text may therefore be longer than 400 bytes.
  for (char c : one_line(text, 400)) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

void append_xyz(std::string& out, std::span<const analysis::Vec3> centres, const ExportOptions& o) {
  out += std::to_string(centres.size()) + "\n";
  out += "Properties=species:S:1:pos:R:3:radius:R:1 pbc=\"F F F\" monomer_radius=" + shortest(o.radius);
  if (!o.source.empty()) out += " source=" + quoted(o.source);
  out += "\n";
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const analysis::Vec3& c = centres[i];
    out += "X " + length(c.x, o) + " " + length(c.y, o) + " " + length(c.z, o) + " " + radius_of(i, o) + "\n";
  }
}

void append_vtk(std::string& out, std::span<const analysis::Vec3> centres, const ExportOptions& o) {
  const std::string n = std::to_string(centres.size());
  std::string title = "aggregate of " + n + " monomers of radius " + shortest(o.radius);
  if (!o.source.empty()) title += " from " + o.source;
  // The title is the second line of a legacy VTK file, which may hold 256 characters with its line
  // break, hence the limit of 255.
  out += "# vtk DataFile Version 3.0\n" + one_line(title, 255) + "\nASCII\nDATASET POLYDATA\n";
  out += "POINTS " + n + " double\n";
  for (const analysis::Vec3& c : centres)
    out += length(c.x, o) + " " + length(c.y, o) + " " + length(c.z, o) + "\n";
  // The second number counts all integers of the list, two per vertex (the 1 and the point's
  // index): three centres give "VERTICES 3 6".
  out += "VERTICES " + n + " " + std::to_string(2 * centres.size()) + "\n";
  for (std::size_t i = 0; i < centres.size(); ++i) out += "1 " + std::to_string(i) + "\n";
  out += "POINT_DATA " + n + "\nSCALARS radius double 1\nLOOKUP_TABLE default\n";
  for (std::size_t i = 0; i < centres.size(); ++i) out += radius_of(i, o) + "\n";
}

void append_spheres(std::string& out, std::span<const analysis::Vec3> centres, const ExportOptions& o) {
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const analysis::Vec3& c = centres[i];
    out += radius_of(i, o) + " " + length(c.x, o) + " " + length(c.y, o) + " " + length(c.z, o) + "\n";
  }
}

void append_csv(std::string& out, std::span<const analysis::Vec3> centres, const ExportOptions& o) {
  out += "x,y,z,radius\n";
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const analysis::Vec3& c = centres[i];
    out += length(c.x, o) + "," + length(c.y, o) + "," + length(c.z, o) + "," + radius_of(i, o) + "\n";
  }
}

}  // namespace

std::optional<ExportFormat> export_format_from_name(std::string_view name) {
  // The names are kept in export_format_name alone, but a new format must also be added to this
  // list or its name is not recognised.
  for (ExportFormat f : {ExportFormat::xyz, ExportFormat::vtk, ExportFormat::spheres, ExportFormat::csv})
    if (name == export_format_name(f)) return f;
  return std::nullopt;
}

std::string_view export_format_name(ExportFormat format) {
  switch (format) {
    case ExportFormat::xyz: return "xyz";
    case ExportFormat::vtk: return "vtk";
    case ExportFormat::spheres: return "spheres";
    case ExportFormat::csv: return "csv";
  }
  return "";
}

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::xyz: return ".xyz";
    case ExportFormat::vtk: return ".vtk";
    case ExportFormat::spheres: return ".txt";
    case ExportFormat::csv: return ".csv";
  }
  return "";
}

std::string shortest(double x) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, x);
  // std::to_chars writes no terminating zero, so the string ends at the returned pointer. The
  // shortest form of a double takes at most 24 characters, well within the buffer.
  std::string s(buf, result.ptr);
  return s == "-0" ? "0" : s;
}

std::string export_text(ExportFormat format, std::span<const analysis::Vec3> centres, const ExportOptions& options) {
  // The comparisons are negated so that a NaN, for which every comparison is false, is refused as
  // well.
  if (!(options.radius > 0) || !std::isfinite(options.radius) || !(options.source_radius > 0) ||
      !std::isfinite(options.source_radius))
    throw std::invalid_argument("the monomer radius must be a positive number");
  for (const analysis::Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  if (!options.radii.empty() && options.radii.size() != centres.size())
    throw std::invalid_argument("the radii must be one per monomer");
  for (const double r : options.radii)
    if (!(r > 0) || !std::isfinite(r)) throw std::invalid_argument("a monomer radius is not a positive number");
  std::string out;
  // An estimate that saves reallocations; a longer text still grows as needed.
  out.reserve(centres.size() * 48 + 256);
  switch (format) {
    case ExportFormat::xyz: append_xyz(out, centres, options); break;
    case ExportFormat::vtk: append_vtk(out, centres, options); break;
    case ExportFormat::spheres: append_spheres(out, centres, options); break;
    case ExportFormat::csv: append_csv(out, centres, options); break;
  }
  return out;
}

}  // namespace aggregate::detail::pictures
