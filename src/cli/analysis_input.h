#pragma once

// What aggtool analyze and aggtool tem share: a coordinate file read in
// monomer radii (an extended XYZ file that says monomer_radius=R on its
// comment line holds lengths in the unit of R: they are divided by R), and
// the physical length of a monomer radius given on the command line.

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
  double file_radius = NAN;             // the file's monomer_radius=, when it has one
};

inline std::string_view trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The value of key=VALUE on the comment line (line 2) of an extended XYZ
// text, or nothing (other layouts, no such key, not a positive number).
inline std::optional<double> xyz_key(std::string_view text, std::string_view key) {
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos || !plain_integer(trimmed(text.substr(0, first))))
    return std::nullopt;
  std::string_view line = text.substr(first + 1);
  line = line.substr(0, line.find('\n'));
  const std::string prefix = std::string(key) + "=";
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t b = line.find_first_not_of(" \t\r", at);
    if (b == std::string_view::npos) break;
    const std::size_t e = std::min(line.size(), line.find_first_of(" \t\r", b));
    const std::string_view token = line.substr(b, e - b);
    if (token.starts_with(prefix)) {
      const auto value = plain_real(token.substr(prefix.size()));
      if (value && *value > 0 && std::isfinite(*value)) return value;
    }
    at = e;
  }
  return std::nullopt;
}

// The centres of `path` in monomer radii, or a failure naming the file.
inline AnalysisInput read_analysis_input(std::string_view command, const std::string& path) {
  AnalysisInput in;
  std::string text;
  ensemble::FileError err;
  if (!ensemble::read_file(path, text, err) || !ensemble::parse_coordinates(text, path, in.centres, err))
    picture_command::fail(command, describe(err), 1);
  for (const analysis::Vec3& c : in.centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      picture_command::fail(command, path + ": a coordinate is not a finite number", 1);
  if (in.centres.empty()) picture_command::fail(command, path + ": no monomer", 1);
  if (const auto r = xyz_key(text, "monomer_radius")) {
    in.file_radius = *r;
    for (analysis::Vec3& c : in.centres) c = {c.x / *r, c.y / *r, c.z / *r};
  }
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
