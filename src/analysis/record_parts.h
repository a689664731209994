#pragma once

// The steps that the quality record of equal spheres (quality.cpp) and that
// of spheres of their own radii (sized_quality.cpp) share: the fields set
// before anything is computed, the rules of the options, the shape from the
// gyration tensor, the pieces from the pairs in order, and what follows the
// contacts (coordination, fractal fit, plateau, law and verdict).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/quality.h"
#include "analysis/shape.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

// n, the tolerances and the fit's method, set before any rule is checked.
void open_record(std::int64_t n, const QualityOptions& o, QualityRecord& q);

// "bad_tolerance" or "bad_law" when the options break that rule, else empty.
std::string_view options_rule(const QualityOptions& o);

// The record of a rule broken before anything was computed: its verdict,
// and for "non_finite" an undefined centroid and Rg.
void refuse_record(std::string_view rule, QualityRecord& q);

// The eigenvalues of the gyration tensor t and the shape they give.
void shape_of(const Tensor3& t, QualityRecord& q);

// A pair of monomers i < j and the key it is joined by: the centre
// distance (equal spheres) or the gap (spheres of their own radii).
struct KeyedPair {
  double key;
  std::int32_t i, j;
  bool operator<(const KeyedPair& o) const {
    return key != o.key ? key < o.key : i != o.i ? i < o.i : j < o.j;
  }
};

// The pieces at every tolerance at once: the pairs joined in order of key,
// each join that merges two pieces noted (a minimum spanning forest of the
// pairs within reach). `touching` is the key of two spheres in contact (2
// for centre distances, 0 for gaps): a pair is within tolerance t when
// key <= touching + t, and join_tolerance is the last join's key less
// `touching`.
void join_pieces(std::vector<KeyedPair>& pairs, double touching, QualityRecord& q);

// What follows the contacts: the coordination's mean and histogram, the
// fractal fit of the centres' pair count, the plateau, the law's Rg and
// bounds, the findings and the verdict.
void close_record(std::span<const Vec3> centres, const QualityOptions& o, QualityRecord& q);

}  // namespace aggregate::detail::analysis
