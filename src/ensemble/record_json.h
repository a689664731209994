#pragma once

// The quality record as JSON: the one conversion behind `aggtool report
// --json`, the rows of a batch's manifest.jsonl and the Python module, so
// that all of them give the same numbers. Numbers are written in the
// shortest form that reads back to the same double; a quantity that is
// not defined (NaN) is null.

#include <nlohmann/json.hpp>

#include "analysis/quality.h"
#include "analysis/sized_quality.h"

namespace aggregate::detail::ensemble {

using Json = nlohmann::ordered_json;

// Every field of the record except the per-monomer coordination list
// (the histogram holds its distribution). The fractal fit's curve is
// included when `with_curve`.
Json record_json(const analysis::QualityRecord& q, bool with_curve = true);

// What the record of spheres of their own radii adds: the smallest gap
// and the radii's distribution with its Kolmogorov-Smirnov test.
Json radii_record_json(const analysis::RadiiRecord& r);

}  // namespace aggregate::detail::ensemble
