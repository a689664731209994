#pragma once

// The classic check of a tunable generator: the fit of the fractal law
//   N = kf (Rg/2)^Df        (Rg of the centres, in monomer radii; kf in the
//                            diameter convention, as everywhere here)
// to points (N, Rg), as the line ln N = ln kf + Df ln(Rg/2). The points
// come from an ensemble of aggregates of several sizes (one point each),
// or from the growth of one aggregate (the Rg of its first k monomers, for
// k on a geometric grid) where the order of the file is the order of
// growth (particle-cluster aggregates: monomer k was added k-th, so its
// first k monomers are the aggregate at that size).
//
// The intervals are Student-t intervals of the line's coefficients
// (line_fit.h); kf's is exp of the intercept's. They hold for independent
// points about a straight line: across an ensemble, with one aggregate per
// point. The points of one aggregate's growth are not independent (each
// contains the last), so their interval is narrower than the spread from
// aggregate to aggregate and says only how closely that growth followed
// its line.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/line_fit.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct LawFit {
  LineFit line;                   // y = ln N, x = ln(Rg/2)
  double df = NAN, df_low = NAN, df_high = NAN;
  double kf = NAN, kf_low = NAN, kf_high = NAN;
  std::int64_t points = 0;
  bool valid = false;             // at least 3 points with positive N, Rg > 0 and two different Rg
};

// The fit of the points (n[i], rg[i]); points that are not positive are left out.
LawFit fit_law(std::span<const double> n, std::span<const double> rg);

// Sizes k and the Rg of the first k centres, for k = k_min and about
// per_octave sizes per doubling up to the whole (each k once, the last
// being centres.size()); nothing below k_min + 1 centres. Rg is that of the
// centres (no self term), summed in double from the first centre on.
struct GrowthCurve {
  std::vector<double> n, rg;
};
GrowthCurve growth_curve(std::span<const Vec3> centres, std::int64_t k_min = 16, int per_octave = 4);

// fit_law of growth_curve.
LawFit growth_law_fit(std::span<const Vec3> centres, std::int64_t k_min = 16, int per_octave = 4);

// Mean, sample standard deviation, standard error of the mean and its
// 95 % Student-t interval, least and largest of a set of values (the
// per-aggregate Df of an ensemble, say); NaN values are left out.
struct SampleSummary {
  std::int64_t count = 0;
  double mean = NAN, sd = NAN, sem = NAN, mean_low = NAN, mean_high = NAN;
  double min = NAN, max = NAN;
};
SampleSummary summarise(std::span<const double> values);

}  // namespace aggregate::detail::analysis
