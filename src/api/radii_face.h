#pragma once

// The public description of the monomers' radii (aggregate::Radii) and the
// distribution that a polydisperse build draws them from.

#include <optional>

#include "aggregate/aggregate.h"
#include "radii/distribution.h"

namespace aggregate::detail {

// The distribution of radii other than equal; none for equal spheres. An
// error (Errc::radii) names what is not a distribution.
struct RadiiDistribution {
  std::optional<radii::Distribution> distribution;
  aggregate::Error error;
};
RadiiDistribution distribution_of(const aggregate::Radii& r);

}  // namespace aggregate::detail
