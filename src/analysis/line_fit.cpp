/*
 * Least squares on centred sums, with a Student-t quantile to turn standard errors into intervals.
 * fit_line computes the line and its residuals, then asks student_t_quantile for t95. That
 * quantile inverts student_t_cdf by bisection, and the CDF rests on the incomplete beta function,
 * evaluated through its continued fraction.
 */
#include "analysis/line_fit.h"

#include <algorithm>
#include <cmath>

#include "analysis/log_gamma.h"

namespace aggregate::detail::analysis {

namespace {

// Continued fraction of the regularised incomplete beta function I_x(a, b)
// (modified Lentz's method), valid for x < (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
  constexpr double tiny = 1e-300, eps = 1e-15;
  double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
  d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
  double h = d;
  for (int m = 1; m <= 1000; ++m) {
    const double m2 = 2.0 * m;
    for (const double num : {m * (b - m) * x / ((a + m2 - 1.0) * (a + m2)),
                             -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0))}) {
      d = 1.0 + num * d;
      d = 1.0 / (std::fabs(d) < tiny ? tiny : d);
      c = 1.0 + num / c;
      if (std::fabs(c) < tiny) c = tiny;
      h *= d * c;
      // The second numerator is negative for positive a, b and x, so every m tests convergence at
      // least once.
      if (num < 0 && std::fabs(d * c - 1.0) < eps) return h;
    }
  }
  return h;
}

// I_x(a, b).
double incomplete_beta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  // The fraction is used only on its own side of the limit; beyond it, I_x(a, b) = 1 - I_(1-x)(b,
  // a) swaps the arguments and brings 1 - x within range.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

// P(T <= t) for Student's t with dof degrees of freedom.
double student_t_cdf(double t, double dof) {
  // The beta value is the probability of both tails, hence the half: t = 0 gives I_1 = 1, a tail
  // of 0.5 and a CDF of 0.5.
  const double tail = 0.5 * incomplete_beta(0.5 * dof, 0.5, dof / (dof + t * t));
  return t >= 0 ? 1.0 - tail : tail;
}

}  // namespace

double student_t_quantile(double p, double dof) {
  if (!(p > 0 && p < 1) || !(dof >= 1)) return NAN;
  if (p < 0.5) return -student_t_quantile(1.0 - p, dof);
  // Symmetry has left p >= 0.5, so the root is not below 0 and only hi must be searched for. With
  // p = 0.975 and dof = 1 the root is about 12.7, and hi doubles from 1 to 16.
  double lo = 0, hi = 1;
  while (student_t_cdf(hi, dof) < p) hi *= 2;  // the CDF is increasing
  for (int k = 0; k < 200 && hi - lo > 1e-12 * hi; ++k) {
    const double mid = 0.5 * (lo + hi);
    (student_t_cdf(mid, dof) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

LineFit fit_line(std::span<const double> x, std::span<const double> y) {
  LineFit f;
  const std::size_t n = std::min(x.size(), y.size());
  f.n = static_cast<std::int64_t>(n);
  if (n < 3) return f;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0, sxy = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
  }
  // Written as a negation so that a NaN sum is turned away along with a zero one.
  if (!(sxx > 0)) return f;
  f.slope = sxy / sxx;
  f.intercept = my - f.slope * mx;
  double ss = 0;
  f.residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    f.residuals[i] = y[i] - (f.intercept + f.slope * x[i]);
    ss += f.residuals[i] * f.residuals[i];
  }
  const double dof = static_cast<double>(n) - 2.0;
  f.residual_sd = std::sqrt(ss / dof);
  f.slope_stderr = f.residual_sd / std::sqrt(sxx);
  f.intercept_stderr = f.residual_sd * std::sqrt(1.0 / static_cast<double>(n) + mx * mx / sxx);
  // Points of equal y have no variance to explain; r_squared is set to 1 there instead of dividing
  // by zero.
  f.r_squared = syy > 0 ? 1.0 - ss / syy : 1.0;
  f.t95 = student_t_quantile(0.975, dof);
  f.valid = true;
  return f;
}

}  // namespace aggregate::detail::analysis
