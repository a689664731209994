#pragma once

// The aggregate in the file layouts of the programs that researchers feed:
//   xyz      extended XYZ (OVITO, VMD, ASE): a count line, a comment line
//            with the properties, then "X x y z radius" per monomer;
//   vtk      legacy VTK polydata (ParaView): the centres as points and
//            vertices, with a point array "radius" for the glyph filter;
//   spheres  "radius x y z" per monomer, the layout of multiple-sphere
//            T-matrix codes;
//   csv      a header line "x,y,z,radius", then one line per monomer.
// Lengths are in monomer radii times `radius` (1 by default; 15 writes
// nanometres for monomers of radius 15 nm). Numbers are written in the
// shortest form that reads back as the same double, so coordinates read
// from a file with six decimals come out with the same digits, and scaled
// ones with the digits of the decimal product.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/vec3.h"

namespace aggregate::detail::pictures {

enum class ExportFormat { xyz, vtk, spheres, csv };

std::optional<ExportFormat> export_format_from_name(std::string_view name);
std::string_view export_format_name(ExportFormat format);
// File extension, with the dot, used for the files of an ensemble.
std::string_view export_extension(ExportFormat format);

struct ExportOptions {
  double radius = 1.0;   // monomer radius in the unit wanted
  // The centres' unit: a monomer radius is this many of it (1: monomer
  // radii). Every length written is centre radius / source_radius, the
  // shortest decimal of that value as the decimals of the three make it
  // (text/decimal_scale.h): 8.169873 with radius 15 is 122.548095.
  double source_radius = 1.0;
  std::string source;    // where the centres came from, noted where the layout has room
  // Monomers of their own radii: each one's radius in the centres' unit
  // (scaled like the centres); empty: every monomer of radius `radius`.
  std::span<const double> radii{};
};

// The file's bytes. Throws std::invalid_argument for a radius that is not
// positive and finite, a centre that is not finite, or radii that are not
// one per centre.
std::string export_text(ExportFormat format, std::span<const analysis::Vec3> centres, const ExportOptions& options);

// The shortest decimal form of x that reads back as x.
std::string shortest(double x);

}  // namespace aggregate::detail::pictures
