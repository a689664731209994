#pragma once

// The sizes of the monomers as the contact searches between two sets of
// centres see them: a policy type of the searches.
//
// Equal spheres have radius 1 and touch at centre distance 2. Spheres of
// their own radii a_i touch at a_i + a_j, and the searches judge a pair of
// them by its reduced squared distance
//   rho^2 = d^2 * 4 / (a_i + a_j)^2,
// the squared centre distance in units in which that pair touches at 2, so
// that every bound the searches set for equal spheres (a pair overlaps
// below 4, is captured within 16) holds for every pair. With both radii 1
// the factor 4 / (a_i + a_j)^2 is exactly 1: the reduced distance of
// spheres of radius 1 is their distance, bit for bit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "geometry/cell_grid.h"

namespace aggregate::detail {

// Every monomer of radius 1 (the reference and the refined aggregation).
struct EqualPairs {
  template <class Real>
  static Real reduced2(Real d2, std::int32_t /*i*/, std::int32_t /*j*/) {
    return d2;
  }
  // The distance about centre j of the second set within which lies every
  // centre of the first whose reduced distance from it is within `reach`.
  static constexpr double reach(double reach, std::int32_t /*j*/) { return reach; }
  // The centre distance at which centre i of the first set and j of the
  // second touch.
  static constexpr double contact(std::int32_t /*i*/, std::int32_t /*j*/) { return 2.0; }
  // The cells of equal spheres have the default width.
  static constexpr double inverse_width(const CellGrid& /*g*/) {
    return 1.0 / CellGrid::default_width;
  }
};

// Every monomer of its own radius, in double: first[i] of centre i of the
// first set, second[j] of centre j of the second; no radius of the first
// set exceeds `largest`.
struct SizedPairs {
  std::span<const double> first, second;
  double largest = 1.0;

  double reduced2(double d2, std::int32_t i, std::int32_t j) const {
    const double s = first[i] + second[j];
    return d2 * (4.0 / (s * s));
  }
  // A reduced distance of at most r is a distance of at most
  // r (a_i + a_j) / 2 <= r (second[j] + largest) / 2.
  double reach(double r, std::int32_t j) const { return r * (0.5 * (second[j] + largest)); }
  double contact(std::int32_t i, std::int32_t j) const { return first[i] + second[j]; }
  static double inverse_width(const CellGrid& g) { return g.inverse_width; }
};

// The searches of the first set against centres at..at+n-1 of the second
// alone, indexed from 0 (a piece of the second set, as the trials split
// among a team search it).
inline EqualPairs second_part(const EqualPairs& p, std::size_t /*at*/, std::size_t /*n*/) {
  return p;
}
inline SizedPairs second_part(const SizedPairs& p, std::size_t at, std::size_t n) {
  SizedPairs part = p;
  part.second = p.second.subspan(at, n);
  return part;
}

}  // namespace aggregate::detail
