/*
 * Evaluates S at a given q Rg for one of three cut-off forms, picked by the switch in
 * cutoff_structure_factor. Two forms are elementary expressions; the Gaussian one goes through
 * kummer_negative, which sums one of two series depending on z. No state is kept between calls,
 * and the ranges of q Rg and df are left to the caller.
 */
#include "analysis/cutoff_forms.h"

#include <cmath>

#include "analysis/log_gamma.h"

namespace aggregate::detail::analysis {

namespace {

double fisher_burford(double q_rg, double df) {
  return std::pow(1 + 2 * q_rg * q_rg / (3 * df), -df / 2);
}

double exponential(double q_rg, double df) {
  const double qxi = q_rg * std::sqrt(2 / (df * (df + 1)));
  // At q = 0 the quotient below would be 0/0, so the limit 1 is returned directly.
  if (qxi == 0) return 1;
  const double theta = std::atan(qxi), m = df - 1;
  // (Df-1) -> 0: sin(m theta)/m -> theta.
  const double ratio = std::fabs(m) < 1e-8 ? theta : std::sin(m * theta) / m;
  return ratio / (qxi * std::pow(1 + qxi * qxi, m / 2));
}

double gaussian(double q_rg, double df) {
  return kummer_negative(df / 2, 1.5, q_rg * q_rg / df);
}

}  // namespace

std::string_view cutoff_name(CutoffForm form) {
  switch (form) {
    case CutoffForm::fisher_burford: return "fisher_burford";
    case CutoffForm::exponential: return "exponential";
    case CutoffForm::gaussian: return "gaussian";
  }
  return "";
}

double cutoff_structure_factor(CutoffForm form, double q_rg, double df) {
  switch (form) {
    case CutoffForm::fisher_burford: return fisher_burford(q_rg, df);
    case CutoffForm::exponential: return exponential(q_rg, df);
    case CutoffForm::gaussian: return gaussian(q_rg, df);
  }
  return NAN;
}

double kummer_negative(double a, double b, double z) {
  if (z <= 40) {
    // e^-z sum_k (b-a)_k / (b)_k z^k / k!
    double term = 1, sum = 1;
    // For Df = 3, a = b = 1.5: the first factor is 0, the loop stops with sum = 1 and the result
    // is exp(-z).
    for (int k = 0; k < 2000 && term > 1e-17 * sum; ++k) {
      term *= (b - a + k) / (b + k) * z / (k + 1);
      sum += term;
    }
    return std::exp(-z) * sum;
  }
  double term = 1, sum = 1;
  for (int s = 0; s < 200; ++s) {
    const double next = term * (a + s) * (a - b + 1 + s) / ((s + 1) * z);
    // The asymptotic series diverges in the end, so it is cut before the first term that is no
    // smaller than its predecessor.
    if (std::fabs(next) >= std::fabs(term) || std::fabs(next) < 1e-17 * std::fabs(sum)) break;
    term = next;
    sum += term;
  }
  // Gamma(b) / Gamma(b - a), zero when b - a is 0 (then only the exponentially small term is left).
  const double front = b - a == 0 ? 0 : std::exp(log_gamma(b) - log_gamma(b - a));
  return front * std::pow(z, -a) * sum;
}

}  // namespace aggregate::detail::analysis
