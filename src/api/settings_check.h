#pragma once

// The check of a build's settings, with the law it derives: what
// aggregate::check() returns and what a build starts from, so that the law
// is derived once per build.

#include "aggregate/aggregate.h"
#include "aggregation/fractal_law.h"

namespace aggregate::detail {

struct CheckedBuild {
  Checked checked;
  FractalLaw<float> law{};  // the law in floats (the pairing modes, when not refused)
};

CheckedBuild check_build(const Settings& settings);

}  // namespace aggregate::detail
