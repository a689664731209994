#pragma once

// The quality record of an aggregate of spheres of their own radii (a
// polydisperse build, or a file with a radius column whose radii differ):
// centre i of radius a_i, every length in one unit (a build's: the
// geometric mean radius a_g of its distribution, the unit of the law
// Rg(N) = 2 a_g (N/kf)^(1/Df)).
//
// It fills the fields of the equal-sphere record (quality.h) with their
// meaning for spheres of their own sizes:
//   - contacts by the gap g = d - (a_i + a_j) of a pair, d its centre
//     distance: a pair touches for the pieces when g <= connect and
//     overlaps when g < -connect; the coordination counts g <= coordination
//     and the loose pieces g <= loose; max_contact_error is the largest
//     |g| of a monomer's nearest neighbour by gap, join_tolerance the
//     smallest gap tolerance at which the pairs make one piece;
//   - centroid, rg and the gyration tensor weighted by the masses a_i^3
//     (the centre of mass, the mass-weighted Rg of the centres that the law
//     is of), rg_solid that of the solid spheres, sqrt(sum m_i (|r_i - c|^2
//     + 3/5 a_i^2) / M);
//   - min_distance is not defined (NaN): the smallest gap is min_gap;
//   - the fractal fit is the pair-distance count of the centres (a count
//     of monomers, each counted once whatever its size) from 4 to Rg, in
//     the record's unit, and kf = N / (Rg/2)^Df with the mass-weighted Rg;
//   - the verdicts and their order are those of quality.h, with a radius
//     that is not a positive finite number "non_finite".
// RadiiRecord adds the radii's distribution, and the Kolmogorov-Smirnov
// statistic D of the radii against the distribution they were drawn from,
// when it is given: with the p-value P(D > d) of a sample of N from it and
// the bound that such a sample exceeds with probability ks_alpha (ks.h).
// The aggregate's radii are those of the sample it was built from (all of
// them when nsamp = npart); a sample that the build did not take whole is
// tested as if it were drawn alone.

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

#include "analysis/quality.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

inline constexpr double ks_alpha = 0.01;

struct RadiiRecord {
  double min_gap = NAN;         // smallest gap over pairs (NaN below 2 monomers)
  std::int64_t n = 0;
  double mean = NAN;            // arithmetic mean radius
  double geometric_mean = NAN;  // exp(mean of ln a)
  double sigma_g = NAN;         // exp(standard deviation of ln a, over n - 1; NaN below 2)
  double smallest = NAN, largest = NAN;
  double ks = NAN;              // D against the requested distribution (NaN: none given)
  double ks_p = NAN;            // P(D > ks) for a sample of n from it
  double ks_bound = NAN;        // the D such a sample exceeds with probability ks_alpha
};

struct SizedRecord {
  QualityRecord quality;
  RadiiRecord radii;
};

// A distribution of radii in the record's unit: at(x) = P(a <= x),
// below(x) = P(a < x).
struct RadiiLaw {
  std::function<double(double)> at, below;
};

// Centres and radii index-parallel. Throws nothing but std::bad_alloc.
SizedRecord sized_quality(std::span<const Vec3> centres, std::span<const double> radii,
                          const QualityOptions& options, const RadiiLaw* requested = nullptr);

// The radii's part alone.
RadiiRecord radii_record(std::span<const double> radii, const RadiiLaw* requested = nullptr);

}  // namespace aggregate::detail::analysis
