#pragma once

// The cumulative pair-distance count of an aggregate and the fit of its
// power law, the estimate of the fractal dimension.
//
// n(r) is the mean number of monomers whose centre lies closer than r to
// the centre of a monomer, that monomer included: 1 + (2/N) times the
// number of pairs closer than r. For a fractal aggregate n(r) grows as
// r^Df between the monomer scale and the aggregate's size, so the slope of
// log n against log r over that range estimates Df. Counting the monomer
// itself makes the count of a long straight chain a staircase around the
// line n = r (2m + 1 monomers for r in (2m, 2m + 2]), so its slope is 1
// from the first diameters on; without it the small-r count lags by one monomer
// and small aggregates come out too steep.
//
// n(r) is taken at the radii r_k = 2^(k/4), four per octave; the squared
// radius r_k^2 is 2^(k/2) exactly for even k and 2^((k-1)/2) times the
// double nearest sqrt(2) for odd k, so every pair falls in its interval by
// exact comparisons. Small aggregates count every pair; large ones count
// from a fixed, evenly strided subset of reference monomers (every monomer
// against all others), which keeps the cost near reference_pairs distance
// evaluations whatever N.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct PairCount {
  std::vector<double> r;      // r_k for k = first_k .. last k
  std::vector<double> count;  // n(r_k): mean number of monomers closer than r_k, itself included
  std::int64_t references = 0;  // monomers counted from (all of them for small N)
};

// The smallest k of the curve: r = 2^(5/4), just beyond contact.
inline constexpr int first_k = 5;
// Distance evaluations aimed at: every pair is counted while there are at
// most this many pairs (up to 8192 monomers); beyond, about this many
// from references.
inline constexpr std::int64_t pair_budget = std::int64_t{1} << 25;

// Squared radius of point k of the curve, as defined above.
double radius2_of(int k);
// The smallest k with d2 < radius2_of(k).
int interval_of(double d2);

// Curve from r_(first_k) up to the first radius beyond `reach` (the largest
// centre distance possible). Centres must be finite.
PairCount count_pairs(std::span<const Vec3> centres, double reach);

// Which monomers a count of n monomers starts from (all, or the evenly
// strided subset).
std::vector<std::int32_t> reference_monomers(std::int64_t n);

}  // namespace aggregate::detail::analysis
