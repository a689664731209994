// The closed forms of the structure factor against published values and
// against the integrals over their pair correlations that define them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "analysis/cutoff_forms.h"

using namespace aggregate::detail::analysis;

namespace {

// Simpson's rule on [a, b] with n (even) intervals.
double simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int k = 1; k < n; ++k) s += (k % 2 ? 4 : 2) * f(a + k * h);
  return s * h / 3;
}

// S(q) = integral r^(Df-1) h(r/xi) sin(qr)/(qr) dr / integral r^(Df-1) h(r/xi) dr,
// taken in t = sqrt(r) (r^(Df-1) dr = 2 t^(2 Df - 1) dt, smooth at 0) up to
// where h is negligible.
double from_pair_correlation(const std::function<double(double)>& h, double xi, double q, double df,
                             double r_end) {
  auto integrand = [&](double t, bool with_sinc) {
    const double r = t * t, x = q * r;
    return std::pow(t, 2 * df - 1) * h(r / xi) * (with_sinc ? (x == 0 ? 1 : std::sin(x) / x) : 1.0);
  };
  const int n = 400000;
  return simpson([&](double t) { return integrand(t, true); }, 0, std::sqrt(r_end), n) /
         simpson([&](double t) { return integrand(t, false); }, 0, std::sqrt(r_end), n);
}

TEST(CutoffForms, FisherBurfordPublishedValues) {
  // Issue's table for Df 1.8: S = (1 + 2 q^2 Rg^2 / (3 Df))^(-Df/2).
  const struct {
    double q_rg, s;
  } cases[] = {{0.5, 0.923395}, {1, 0.753088}, {2, 0.441327}, {5, 0.123026}};
  for (const auto& c : cases)
    EXPECT_NEAR(cutoff_structure_factor(CutoffForm::fisher_burford, c.q_rg, 1.8), c.s, 1e-6) << c.q_rg;
}

TEST(CutoffForms, ExponentialAndGaussianAreTheirPairCorrelationsIntegrals) {
  for (const double df : {1.5, 1.8, 2.5})
    for (const double q_rg : {0.3, 1.0, 3.0, 10.0}) {
      const double rg = 1.0, q = q_rg / rg;
      const double xe = rg * std::sqrt(2 / (df * (df + 1))), xg = 2 * rg / std::sqrt(df);
      const double se = from_pair_correlation([](double t) { return std::exp(-t); }, xe, q, df, 60 * xe);
      const double sg = from_pair_correlation([](double t) { return std::exp(-t * t); }, xg, q, df, 8 * xg);
      EXPECT_NEAR(cutoff_structure_factor(CutoffForm::exponential, q_rg, df) / se, 1, 2e-5) << df << " " << q_rg;
      EXPECT_NEAR(cutoff_structure_factor(CutoffForm::gaussian, q_rg, df) / sg, 1, 2e-5) << df << " " << q_rg;
    }
}

TEST(CutoffForms, GuinierStartAndPowerLawTail) {
  for (const CutoffForm f : cutoff_forms)
    for (const double df : {1.0, 1.78, 2.2}) {
      EXPECT_EQ(cutoff_structure_factor(f, 0, df), 1);
      const double x = 1e-3;
      EXPECT_NEAR((1 - cutoff_structure_factor(f, x, df)) / (x * x / 3), 1, 1e-5) << cutoff_name(f) << df;
      // d ln S / d ln q -> -Df far out.
      const double a = cutoff_structure_factor(f, 1e4, df), b = cutoff_structure_factor(f, 2e4, df);
      EXPECT_NEAR(-std::log(b / a) / std::log(2.0), df, 1e-3) << cutoff_name(f) << df;
    }
}

TEST(CutoffForms, KummerAgainstDawsonAcrossTheSwitch) {
  // 1F1(1; 3/2; -z) = D(sqrt z) / sqrt z, D(x) = exp(-x^2) integral_0^x exp(t^2) dt
  // = integral_0^x exp(-s (2x - s)) ds, whose integrand falls as exp(-2xs).
  for (const double z : {0.5, 5.0, 39.9, 40.0, 40.1, 100.0, 1e4}) {
    const double x = std::sqrt(z);
    const double dawson =
        simpson([&](double s) { return std::exp(-s * (2 * x - s)); }, 0, std::min(x, 40 / x), 400000);
    EXPECT_NEAR(kummer_negative(1, 1.5, z) / (dawson / x), 1, 1e-9) << z;
  }
  EXPECT_NEAR(kummer_negative(1.5, 1.5, 3), std::exp(-3.0), 1e-15);  // a = b
}

}  // namespace
