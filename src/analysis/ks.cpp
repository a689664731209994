#include "analysis/ks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace aggregate::detail::analysis {

double ks_statistic(std::span<const double> sample, const std::function<double(double)>& at,
                    const std::function<double(double)>& below) {
  std::vector<double> x(sample.begin(), sample.end());
  std::sort(x.begin(), x.end());
  const auto n = static_cast<double>(x.size());
  if (x.empty()) return 0.0;
  // F_n is 0 below x[0] and c / n from each distinct value on to the next,
  // c the count up to and with it; F rises from F(v) to F(next-) there.
  double d = below(x[0]);
  std::size_t k = 0;
  while (k < x.size()) {
    std::size_t next = k;
    while (next < x.size() && x[next] == x[k]) ++next;
    const double fn = static_cast<double>(next) / n;
    d = std::max(d, std::fabs(fn - at(x[k])));
    const double upper = next < x.size() ? below(x[next]) : 1.0;
    d = std::max(d, std::fabs(fn - upper));
    k = next;
  }
  return d;
}

double ks_statistic(std::span<const double> sample, const std::function<double(double)>& cdf) {
  return ks_statistic(sample, cdf, cdf);
}

double kolmogorov_q(double lambda) {
  if (!(lambda > 0.0)) return 1.0;
  if (lambda < 1.18) {
    const double pi2 = std::numbers::pi * std::numbers::pi;
    double s = 0.0;
    for (int k = 1; k <= 8; ++k) {
      const double j = 2 * k - 1;
      s += std::exp(-j * j * pi2 / (8.0 * lambda * lambda));
    }
    return 1.0 - std::sqrt(2.0 * std::numbers::pi) / lambda * s;
  }
  double s = 0.0;
  for (int k = 1; k <= 100; ++k) {
    const double term = std::exp(-2.0 * k * k * lambda * lambda);
    s += (k % 2 == 1 ? term : -term);
    if (term < 1e-18) break;
  }
  return std::clamp(2.0 * s, 0.0, 1.0);
}

namespace {
double stephens(std::int64_t n) {
  const double r = std::sqrt(static_cast<double>(n));
  return r + 0.12 + 0.11 / r;
}
}  // namespace

double ks_p_value(std::int64_t n, double d) { return kolmogorov_q(stephens(n) * d); }

double ks_bound(std::int64_t n, double alpha) {
  // Q falls from 1 to 0 as lambda grows from 0: bisection.
  double lo = 0.0, hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (kolmogorov_q(mid) > alpha) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi) / stephens(n);
}

}  // namespace aggregate::detail::analysis
