/*
 * Judges a set of spheres with their own radii and writes the result as JSON. judge_sized builds a
 * distribution function from the description, wraps it with radii_law and passes it to
 * sized_quality; without one it runs the same judgement with no radii test.
 */
#include "ensemble/sized_record.h"

#include <cmath>

namespace aggregate::detail::ensemble {

analysis::RadiiLaw radii_law(const aggregate::RadiiCdf& cdf) {
  return analysis::RadiiLaw{[&cdf](double x) { return cdf.at(x); },
                            [&cdf](double x) { return cdf.below(x); }};
}

analysis::SizedRecord judge_sized(std::span<const analysis::Vec3> centres,
                                  std::span<const double> radii,
                                  const analysis::QualityOptions& options,
                                  const std::string& distribution, std::string& problem) {
  // Declared out here because the law's functions hold a reference to it, so it has to live until
  // sized_quality returns.
  std::optional<aggregate::RadiiCdf> cdf;
  if (!distribution.empty() && distribution != "equal") {
    const aggregate::ParsedRadii p = aggregate::radii_of(distribution);
    if (p.error)
      problem = "the radii are not tested against " + distribution + ": " + p.error.message;
    else
      cdf.emplace(p.radii);
  }
  if (!cdf) return analysis::sized_quality(centres, radii, options);
  const analysis::RadiiLaw requested = radii_law(*cdf);
  return analysis::sized_quality(centres, radii, options, &requested);
}

Json sized_record_json(const analysis::SizedRecord& r, const std::string& distribution) {
  Json j = record_json(r.quality);
  j["radii"] = radii_record_json(r.radii);
  // A finite ks marks that the radii were tested; otherwise the distribution is written as null,
  // even when a description was given.
  if (std::isfinite(r.radii.ks))
    j["radii_distribution"] = distribution;
  else
    j["radii_distribution"] = nullptr;
  return j;
}

}  // namespace aggregate::detail::ensemble
