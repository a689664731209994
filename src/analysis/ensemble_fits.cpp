/*
 * Reduces one value or pair per aggregate to a fitted power law or to a mean with its spread.
 * fit_area_law drops unusable points, takes logarithms and passes them to fit_line with ln N as
 * the dependent variable; when it gives up, problem is set and the coefficients stay NAN.
 * summarise_ratios needs two passes, since the deviations are taken about the finished mean.
 */
#include "analysis/ensemble_fits.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "analysis/line_fit.h"

namespace aggregate::detail::analysis {

AreaLaw fit_area_law(std::span<const double> n, std::span<const double> area_ratio) {
  AreaLaw a;
  std::vector<double> x, y;
  std::set<double> sizes;
  for (std::size_t i = 0; i < std::min(n.size(), area_ratio.size()); ++i)
    if (n[i] > 0 && area_ratio[i] > 0 && std::isfinite(area_ratio[i])) {
      x.push_back(std::log(area_ratio[i]));
      y.push_back(std::log(n[i]));
      sizes.insert(n[i]);
    }
  a.aggregates = static_cast<std::int64_t>(x.size());
  a.sizes = static_cast<std::int64_t>(sizes.size());
  // Distinct N count here, not points: ten aggregates of sizes 10 and 20 alone are refused.
  if (a.sizes < 3) {
    a.problem = "the fit needs aggregates of at least 3 different sizes";
    return a;
  }
  const LineFit f = fit_line(x, y);
  if (!f.valid) {
    a.problem = "the projected areas do not vary";
    return a;
  }
  a.alpha = f.slope, a.alpha_low = f.slope_low(), a.alpha_high = f.slope_high();
  a.ka = std::exp(f.intercept), a.ka_low = std::exp(f.intercept_low());
  a.ka_high = std::exp(f.intercept_high());
  a.r_squared = f.r_squared;
  a.valid = true;
  return a;
}

RatioSummary summarise_ratios(std::span<const double> ratios) {
  RatioSummary r;
  r.count = static_cast<std::int64_t>(ratios.size());
  if (ratios.empty()) return r;
  double sum = 0;
  for (const double v : ratios) sum += v;
  r.mean = sum / static_cast<double>(r.count);
  // A single value has a mean, but n - 1 would be 0, so sd and standard_error stay NAN.
  if (r.count < 2) return r;
  double ss = 0;
  for (const double v : ratios) ss += (v - r.mean) * (v - r.mean);
  r.sd = std::sqrt(ss / static_cast<double>(r.count - 1));
  r.standard_error = r.sd / std::sqrt(static_cast<double>(r.count));
  return r;
}

}  // namespace aggregate::detail::analysis
