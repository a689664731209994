#pragma once

// What aggtool analyze and aggtool tem share: a coordinate file read in
// monomer radii (the reader honours an extended XYZ file's monomer_radius=
// and radius column), and the physical length of a monomer radius given on
// the command line.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vec3.h"
#include "cli/picture_command.h"
#include "ensemble/analysis_json.h"
#include "ensemble/coordinate_file.h"
#include "text/plain_numbers.h"
#include "units/lengths.h"

namespace aggregate::detail::cli {

struct AnalysisInput {
  std::vector<analysis::Vec3> centres;  // in monomer radii
  std::vector<double> radii;            // the same, when they differ from monomer to monomer
  double file_radius = NAN;             // the file's monomer_radius=, when it has one
};

// The centres of `path` in monomer radii, or a failure naming the file.
inline AnalysisInput read_analysis_input(std::string_view command, const std::string& path) {
  AnalysisInput in;
  ensemble::CoordinateData data;
  ensemble::FileError err;
  if (!ensemble::read_coordinate_data(path, data, err) ||
      !ensemble::sphere_centres(data, path, in.centres, in.radii, err))
    picture_command::fail(command, describe(err), 1);
  for (const analysis::Vec3& c : in.centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      picture_command::fail(command, path + ": a coordinate is not a finite number", 1);
  if (in.centres.empty()) picture_command::fail(command, path + ": no monomer", 1);
  if (data.radius_given) in.file_radius = data.monomer_radius;
  return in;
}

// The unit of the outputs: monomer radii, or the unit of --monomer-radius.
inline ensemble::LengthUnit length_unit(std::string_view command, const std::string& monomer_radius) {
  if (monomer_radius.empty()) return {};
  std::string problem;
  const auto l = units::parse_length(monomer_radius, problem);
  if (!l) picture_command::fail(command, "--monomer-radius " + monomer_radius + ": " + problem, 1);
  return {l->unit, l->value};
}

}  // namespace aggregate::detail::cli
