#pragma once

// The quality record of a file of monomers of their own radii, as `aggtool
// report` and the Python module give it: the record of spheres of their
// own radii (analysis/sized_quality.h) with the tolerances every reader
// takes (record_options.h), its radii tested against the distribution they
// were drawn from when its description is known (the batch's options line,
// or given), and its JSON.

#include <optional>
#include <span>
#include <string>

#include "aggregate/aggregate.h"
#include "analysis/sized_quality.h"
#include "ensemble/record_json.h"

namespace aggregate::detail::ensemble {

// The radii's distribution function as the record takes it; the law reads
// `cdf`, which must outlive it.
analysis::RadiiLaw radii_law(const aggregate::RadiiCdf& cdf);

// The record of centres and radii in monomer radii (of a polydisperse
// build: units of a_g) with the law and tolerances of `options` (those of
// record_options.h, as every reader takes them), its radii tested against
// `distribution` when it is a description of radii other than equal
// ("lognormal:1.3"); a description that cannot be read leaves the test out
// and says why in `problem`.
analysis::SizedRecord judge_sized(std::span<const analysis::Vec3> centres,
                                  std::span<const double> radii,
                                  const analysis::QualityOptions& options,
                                  const std::string& distribution, std::string& problem);

// The record's JSON (record_json) with "radii" (radii_record_json) and
// "radii_distribution" (the description tested against, or null) added.
Json sized_record_json(const analysis::SizedRecord& r, const std::string& distribution);

}  // namespace aggregate::detail::ensemble
