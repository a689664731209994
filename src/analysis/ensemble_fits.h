#pragma once

// Fits over an ensemble of aggregates, one point per aggregate.
//
// The projected-area law (Medalia 1967, J. Colloid Interface Sci. 24, 393;
// Koylu, Faeth, Farias and Carvalho 1995, Combust. Flame 100, 621):
//   N = k_a (A_a / A_p)^alpha,
// A_a the orientation-averaged projected area, A_p = pi a^2 that of one
// monomer, fitted as the straight line ln N = ln k_a + alpha ln(A_a/A_p)
// (line_fit.h: intervals from Student's t, assuming independent errors of
// equal variance in ln N). It needs aggregates of at least three sizes.
//
// The ratio L_max / (2 Rg) (Koylu et al. 1995), by which a projected
// length gives an estimate of Rg: its mean, standard deviation and the
// standard error of the mean.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

namespace aggregate::detail::analysis {

struct AreaLaw {
  double ka = NAN, ka_low = NAN, ka_high = NAN;        // 95 % interval
  double alpha = NAN, alpha_low = NAN, alpha_high = NAN;
  double r_squared = NAN;
  std::int64_t aggregates = 0, sizes = 0;               // points, distinct N
  bool valid = false;
  std::string problem;                                  // why not, when not valid
};

// n[i] monomers and area_ratio[i] = A_a / A_p of each aggregate.
AreaLaw fit_area_law(std::span<const double> n, std::span<const double> area_ratio);

struct RatioSummary {
  double mean = NAN, sd = NAN, standard_error = NAN;
  std::int64_t count = 0;
};

RatioSummary summarise_ratios(std::span<const double> ratios);

}  // namespace aggregate::detail::analysis
