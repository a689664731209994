#pragma once

// aggtool report of a file of monomers of their own radii: the record of
// spheres of their own radii, as text or JSON.

#include <optional>
#include <span>
#include <string>

#include "analysis/quality.h"
#include "analysis/vec3.h"
#include "cli/report_text.h"
#include "ensemble/coordinate_file.h"

namespace aggregate::detail::cli {

struct SizedReport {
  std::string file;
  std::span<const analysis::Vec3> centres;  // in monomer radii (a_g)
  std::span<const double> radii;            // the same
  // The law and tolerances of the record (ensemble::record_options).
  analysis::QualityOptions options;
  std::string law_source;                   // "options" or "manifest"
  std::optional<double> kf_given;           // of the radius convention
  RecordNotes notes;
  std::optional<double> monomer_radius;     // the file's, when it gives one
  std::string distribution;                 // to test the radii against ("" none)
  std::string tolerances_from;              // "given", "manifest" or "derived"
};

// The file's monomer radius, when it gives one.
inline std::optional<double> given_radius(const ensemble::CoordinateData& data) {
  return data.radius_given ? std::optional<double>(data.monomer_radius) : std::nullopt;
}

// Prints the record to standard output (a problem with the distribution
// on standard error); false when there was one.
bool print_sized_report(const SizedReport& r, bool json);

}  // namespace aggregate::detail::cli
