#pragma once

// The quality record as JSON: the one conversion behind `aggtool report
// --json`, the rows of a batch's manifest.jsonl and the Python module, so
// that all of them give the same numbers. Numbers are written in the
// shortest form that reads back to the same double; a quantity that is
// not defined (NaN) or infinite (a join tolerance beyond join_reach, the
// eigenvalue ratio of a flat or straight set) is null.

#include <nlohmann/json.hpp>

#include "analysis/quality.h"
#include "analysis/sized_quality.h"

namespace aggregate::detail::ensemble {

using Json = nlohmann::ordered_json;

// Every field of the record except the per-monomer coordination list
// (the histogram holds its distribution): the tolerances, the contacts,
// the morphology, the fit with its residuals, the findings and what the
// verdict means. The fit's curves (the pair count, its local slope and the
// residuals) are included when `with_curve`.
Json record_json(const analysis::QualityRecord& q, bool with_curve = true);

// What the record of spheres of their own radii adds: the smallest gap
// and the radii's distribution with its Kolmogorov-Smirnov test.
Json radii_record_json(const analysis::RadiiRecord& r);

// The record's "morphology" object: rg_solid, kappa2, a13, a12, a23, the
// plateau of the local slope and, when the shape was judged, its bounds.
Json morphology_json(const analysis::Morphology& m);

}  // namespace aggregate::detail::ensemble
