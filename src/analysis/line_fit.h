#pragma once

// A straight line fitted by ordinary least squares, y = intercept + slope x,
// with the standard errors of both coefficients and their 95 % confidence
// intervals from Student's t distribution with n - 2 degrees of freedom.
// The fits of power laws (log N against log Rg, log N against log of the
// projected area, ...) are such lines in logarithms.
//
// The intervals assume independent errors of equal variance about the
// line; points that are correlated (such as the cumulative counts of one
// aggregate) make them too narrow, and every caller says which it fits.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace aggregate::detail::analysis {

struct LineFit {
  std::int64_t n = 0;                 // points fitted
  double intercept = NAN, slope = NAN;
  double intercept_stderr = NAN, slope_stderr = NAN;
  double t95 = NAN;                   // two-sided 95 % quantile of t with n - 2 degrees of freedom
  double r_squared = NAN;
  double residual_sd = NAN;           // sqrt(sum of squared residuals / (n - 2))
  std::vector<double> residuals;      // y - (intercept + slope x), in the order of the points
  bool valid = false;                 // false below 3 points or when every x is the same

  double slope_low() const { return slope - t95 * slope_stderr; }
  double slope_high() const { return slope + t95 * slope_stderr; }
  double intercept_low() const { return intercept - t95 * intercept_stderr; }
  double intercept_high() const { return intercept + t95 * intercept_stderr; }
};

// The fit of the points (x[i], y[i]); x and y have the same length.
LineFit fit_line(std::span<const double> x, std::span<const double> y);

// The p-quantile of Student's t distribution with `dof` degrees of freedom
// (0 < p < 1, dof >= 1), to about 1e-10 relative.
double student_t_quantile(double p, double dof);

}  // namespace aggregate::detail::analysis
