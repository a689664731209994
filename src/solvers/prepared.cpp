/*
 * Maps formats to their names and file endings through one table, and turns stored lengths and
 * volumes into the derived numbers that the exporters state. The optics give NaN, not an error,
 * while a length is absent, so callers have to test for it.
 */
#include "solvers/prepared.h"

#include <cmath>
#include <numbers>

namespace aggregate::detail::solvers {

namespace {

struct FormatName {
  Format format;
  std::string_view name, extension;
};

// A new format needs a row here, or its name and extension come back empty.
constexpr FormatName format_names[] = {
    {Format::mstm4, "mstm4", ".pos"},
    {Format::mstm3, "mstm3", ".mstm3.pos"},
    {Format::celes, "celes", ".celes.txt"},
    {Format::ddscat_spheres, "ddscat-spheres", ".targ"},
    {Format::ddscat_dipoles, "ddscat-dipoles", ".shape.dat"},
    {Format::adda, "adda", ".geom"},
    {Format::zeno, "zeno", ".bod"},
};

}  // namespace

std::optional<Format> format_from_name(std::string_view name) {
  for (const FormatName& f : format_names)
    if (f.name == name) return f.format;
  return std::nullopt;
}

std::string_view format_name(Format format) {
  for (const FormatName& f : format_names)
    if (f.format == format) return f.name;
  return "";
}

std::string_view format_extension(Format format) {
  for (const FormatName& f : format_names)
    if (f.format == format) return f.extension;
  return "";
}

bool is_dipole_target(Format format) { return format == Format::ddscat_dipoles || format == Format::adda; }

double Optics::size_parameter() const {
  if (!monomer_radius || !wavelength) return NAN;
  return 2 * std::numbers::pi * monomer_radius->metres / wavelength->metres;
}

double Optics::radius_in_wavelength_unit() const {
  if (!monomer_radius || !wavelength) return NAN;
  // Returns the value as given, which spares it a round trip through metres.
  if (monomer_radius->unit == wavelength->unit) return monomer_radius->value;
  return monomer_radius->metres / *units::metres_per(wavelength->unit);
}

// A lone monomer of radius 1 has the volume 4 pi / 3 and gives 1.
double equivalent_radius(const Prepared& p) {
  return std::cbrt(3 * p.aeff_volume / (4 * std::numbers::pi));
}

}  // namespace aggregate::detail::solvers
