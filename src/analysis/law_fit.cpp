/*
 * Power laws are fitted here as straight lines in logarithms. growth_curve turns an ordered list
 * of centres into sizes and radii of gyration in one pass, fit_law takes the logarithms of the
 * usable points and hands them to fit_line, and growth_law_fit chains the two. Failure travels in
 * the results: too few centres give an empty curve, and that gives a fit with valid false.
 * summarise stands apart and reduces a set of values to its mean, spread and interval.
 */
#include "analysis/law_fit.h"

#include <algorithm>
#include <cmath>

namespace aggregate::detail::analysis {

LawFit fit_law(std::span<const double> n, std::span<const double> rg) {
  LawFit f;
  std::vector<double> x, y;
  for (std::size_t i = 0; i < n.size() && i < rg.size(); ++i)
    if (n[i] > 0 && rg[i] > 0 && std::isfinite(n[i]) && std::isfinite(rg[i]))
      x.push_back(std::log(rg[i] / 2)), y.push_back(std::log(n[i]));
  f.points = static_cast<std::int64_t>(x.size());
  f.line = fit_line(x, y);
  if (!f.line.valid) return f;
  f.df = f.line.slope;
  f.df_low = f.line.slope_low(), f.df_high = f.line.slope_high();
  // exp keeps the order of the interval's ends but not its symmetry: an intercept of 0 +- 0.69
  // gives kf = 1 between about 0.5 and 2.
  f.kf = std::exp(f.line.intercept);
  f.kf_low = std::exp(f.line.intercept_low()), f.kf_high = std::exp(f.line.intercept_high());
  f.valid = true;
  return f;
}

GrowthCurve growth_curve(std::span<const Vec3> centres, std::int64_t k_min, int per_octave) {
  GrowthCurve g;
  const auto total = static_cast<std::int64_t>(centres.size());
  if (total <= k_min || k_min < 2 || per_octave < 1) return g;
  // Running mean and sum of squared distances from it (Welford), so that a
  // prefix's Rg has no cancellation whatever the origin.
  double mx = 0, my = 0, mz = 0, m2 = 0;
  // The threshold stays unrounded so that rounding to whole sizes does not build up: from 16 at
  // four per octave it runs 16, 19.03, 22.63, 26.91, and the sizes kept are 16, 20, 23, 27.
  double next = static_cast<double>(k_min);
  for (std::int64_t k = 1; k <= total; ++k) {
    const Vec3& p = centres[static_cast<std::size_t>(k - 1)];
    const double w = 1.0 / static_cast<double>(k);
    const double dx = p.x - mx, dy = p.y - my, dz = p.z - mz;
    mx += dx * w, my += dy * w, mz += dz * w;
    m2 += dx * (p.x - mx) + dy * (p.y - my) + dz * (p.z - mz);
    if (static_cast<double>(k) < next && k != total) continue;
    g.n.push_back(static_cast<double>(k));
    g.rg.push_back(std::sqrt(m2 / static_cast<double>(k)));
    while (next <= static_cast<double>(k)) next *= std::exp2(1.0 / per_octave);
  }
  return g;
}

LawFit growth_law_fit(std::span<const Vec3> centres, std::int64_t k_min, int per_octave) {
  const GrowthCurve g = growth_curve(centres, k_min, per_octave);
  return fit_law(g.n, g.rg);
}

SampleSummary summarise(std::span<const double> values) {
  SampleSummary s;
  std::vector<double> v;
  for (const double x : values)
    if (!std::isnan(x)) v.push_back(x);
  s.count = static_cast<std::int64_t>(v.size());
  if (v.empty()) return s;
  double sum = 0;
  for (const double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  // A single value has a mean, min and max but no spread, so sd, sem and the interval stay NaN.
  if (v.size() < 2) return s;
  double ss = 0;
  for (const double x : v) ss += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
  s.sem = s.sd / std::sqrt(static_cast<double>(v.size()));
  const double t = student_t_quantile(0.975, static_cast<double>(v.size() - 1));
  s.mean_low = s.mean - t * s.sem, s.mean_high = s.mean + t * s.sem;
  return s;
}

}  // namespace aggregate::detail::analysis
