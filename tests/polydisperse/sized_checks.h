#pragma once

// An independent all-pairs check of an aggregate of spheres of their own
// radii, from its doubles: the gap of a pair is d - (a_i + a_j). The tests
// use it where N is small enough for all pairs, and to check the cell-grid
// check of src/analysis that they use beyond.

#include <cstdint>
#include <vector>

#include "aggregate/aggregate.h"

namespace polydisperse_test {

struct AllPairs {
  double worst_contact = 0;  // largest |nearest gap| over monomers
  int off_contact = 0;       // monomers whose nearest gap is not within tol
  int loose = 0;             // of them, those whose nearest gap exceeds tol
  double min_gap = 1e300;
  int overlaps = 0;          // pairs with gap < -tol
  int near_misses = 0;       // pairs with tol < |gap| < 1e-3
  int pieces = 0;            // of the pairs with gap <= tol
};

AllPairs all_pairs(const std::vector<aggregate::PointD>& p, const std::vector<double>& a,
                   double tol);

// Sum a_i^3 |r_i - c|^2 / sum a_i^3 about the centre of mass c, square-rooted.
double mass_weighted_rg(const std::vector<aggregate::PointD>& p, const std::vector<double>& a);

// 2 (n / kf)^(1/df).
double law_rg(std::int64_t n, double kf, double df);

}  // namespace polydisperse_test
