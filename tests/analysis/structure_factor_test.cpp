// The structure factor of centres: its exact values on a dimer and a
// straight chain, the histogram against the exact sum within the bound it
// reports, the Guinier and power-law fits, and the same bits on any number
// of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/centres.h"
#include "analysis/structure_factor.h"
#include "shapes.h"

using namespace aggregate::detail::analysis;

namespace {

SqOptions with(SqMethod m, int threads = 0) {
  SqOptions o;
  o.method = m;
  o.threads = threads;
  return o;
}

// The chain's double sum collapsed to the separations k = j - i.
double chain_s(int n, double q) {
  double pairs = 0;
  for (int k = 1; k < n; ++k) pairs += (n - k) * std::sin(2 * k * q) / (2 * k * q);
  return (n + 2 * pairs) / (static_cast<double>(n) * n);
}

TEST(StructureFactor, ExactValuesOfTheDimerAndTheChain) {
  const std::vector<double> q{0.0, 1e-6, 0.5, 1.0, 3.0, 10.0};
  const std::vector<Vec3> dimer = test::chain(2);
  for (const SqMethod m : {SqMethod::exact, SqMethod::histogram}) {
    const StructureFactor s = structure_factor(dimer, q, with(m));
    EXPECT_EQ(s.s[0], 1.0);  // S(0) = 1
    for (std::size_t k = 1; k < q.size(); ++k)
      EXPECT_NEAR(s.s[k], (2 + 2 * std::sin(2 * q[k]) / (2 * q[k])) / 4, 1e-14 + s.error_bound * s.s[k]) << q[k];
    EXPECT_NEAR(s.s[2], 3.682942 / 4, 1e-7);
  }
  for (const int n : {60, 300}) {
    const std::vector<Vec3> c = test::chain(n);
    const std::vector<double> grid = log_grid(1e-4, 10, 50);
    for (const SqMethod m : {SqMethod::exact, SqMethod::histogram}) {
      const StructureFactor s = structure_factor(c, grid, with(m));
      EXPECT_LE(s.error_bound, 1e-4);
      for (std::size_t k = 0; k < grid.size(); ++k)
        EXPECT_NEAR(s.s[k] / chain_s(n, grid[k]), 1, 1e-12 + s.error_bound) << n << " " << grid[k];
    }
  }
}

// The bin width follows from the largest q (w ~ 1/q_max for one order of
// the expansion), and the histogram's S lies within its reported bound of
// the exact sum, the bound itself below 1e-4 relative, for the default grid
// and for one reaching ten times farther.
TEST(StructureFactor, HistogramWithinItsBoundOfTheExactSum) {
  const std::vector<Vec3> c = test::aggregate_of(1500, 3);
  const double rg = centre_rg(c);
  for (const double q_max : {default_q_max, 10 * default_q_max}) {
    const std::vector<double> q = log_grid(default_q_min(rg), q_max, default_q_count);
    const StructureFactor exact = structure_factor(c, q, with(SqMethod::exact));
    const StructureFactor h = structure_factor(c, q, with(SqMethod::histogram));
    ASSERT_EQ(h.method, SqMethod::histogram);
    EXPECT_LE(h.error_bound, 1e-4);
    EXPECT_GT(h.bins, 10);
    double worst = 0;
    for (std::size_t k = 0; k < q.size(); ++k) worst = std::max(worst, std::fabs(h.s[k] / exact.s[k] - 1));
    EXPECT_LE(worst, h.error_bound) << q_max;
    // The bin width derived from q_max: the same order gives w q_max the same.
    const PairDistances p(c, q_max, {});
    const PairDistances p10(c, 10 * q_max, {});
    if (p.order() == p10.order()) {
      EXPECT_NEAR(p.bin_width() * q_max, p10.bin_width() * 10 * q_max, 1e-12);
    }
  }
}

TEST(StructureFactor, SameBitsOnAnyNumberOfThreads) {
  const std::vector<double> q = log_grid(1e-3, 10, 120);
  for (const SqMethod m : {SqMethod::exact, SqMethod::histogram}) {
    const std::vector<Vec3> c = test::aggregate_of(m == SqMethod::exact ? 400 : 2500, 11);
    const StructureFactor one = structure_factor(c, q, with(m, 1));
    for (const int threads : {2, 3, 7}) EXPECT_EQ(structure_factor(c, q, with(m, threads)).s, one.s);
  }
}

// Guinier's law with its first correction returns the centre Rg; the
// plain straight line falls short by the curvature.
TEST(StructureFactor, GuinierFitReturnsTheCentreRg) {
  const std::vector<std::vector<Vec3>> shapes{test::chain(10), test::chain(100),
                                              test::aggregate_of(2000, 5), test::lattice_ball(12)};
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::vector<Vec3>& c = shapes[k];
    const double rg = centre_rg(c);
    const std::vector<double> q = log_grid(default_q_min(rg), default_q_max, default_q_count);
    const StructureFactor s = structure_factor(c, q);
    const GuinierFit g = guinier_fit(q, s.s, rg);
    ASSERT_TRUE(g.valid) << c.size();
    EXPECT_NEAR(g.rg / rg, 1, 2e-4) << c.size();
    EXPECT_LE(g.rg_low, rg * (1 + 2e-4));
    EXPECT_GE(g.rg_high, rg * (1 - 2e-4));
    if (k < 2) {
      EXPECT_LT(g.rg_straight, 0.98 * rg);  // a chain's ln S bends most
    }
    EXPECT_LE(g.q_max * rg, 1.0);
    EXPECT_GE(g.points, 50);
  }
}

TEST(StructureFactor, PowerLawFitReadsTheExponent) {
  const std::vector<double> q = log_grid(1e-3, 1, 61);
  std::vector<double> s;
  for (const double v : q) s.push_back(3 * std::pow(v, -1.78));
  const PowerLawFit p = power_law_fit(q, s, 0.99e-2, 1.01e-1);
  ASSERT_TRUE(p.valid);
  EXPECT_NEAR(p.df, 1.78, 1e-12);
  EXPECT_EQ(p.points, 21);
  EXPECT_FALSE(power_law_fit(q, s, 2, 3).valid);  // no point in the range
}

TEST(StructureFactor, SphereFormFactor) {
  EXPECT_EQ(sphere_form_factor(0), 1);
  EXPECT_NEAR(sphere_form_factor(1e-3), 1 - 1e-6 / 5, 1e-12);
  const double f1 = 3 * (std::sin(1.0) - std::cos(1.0));
  EXPECT_NEAR(sphere_form_factor(1), f1 * f1, 1e-15);
  EXPECT_NEAR(sphere_form_factor(4.493409457909064), 0, 1e-20);  // tan x = x
}

TEST(StructureFactor, RefusesWhatItCannotCompute) {
  const std::vector<Vec3> c = test::chain(3);
  EXPECT_THROW(log_grid(0, 1, 10), std::invalid_argument);
  EXPECT_THROW(log_grid(2, 1, 10), std::invalid_argument);
  EXPECT_THROW(log_grid(1, 1, 10), std::invalid_argument);
  EXPECT_THROW(log_grid(1, 2, 0), std::invalid_argument);
  EXPECT_EQ(log_grid(1, 1, 1), std::vector<double>{1});
  const std::vector<double> bad{-1.0};
  EXPECT_THROW(structure_factor(c, bad), std::invalid_argument);
  EXPECT_THROW(structure_factor({}, log_grid(1, 2, 3)), std::invalid_argument);
  const std::vector<Vec3> nan{{0, 0, 0}, {NAN, 0, 0}};
  EXPECT_THROW(structure_factor(nan, log_grid(1, 2, 3)), std::invalid_argument);
  const PairDistances p(c, 1.0, with(SqMethod::histogram));
  const std::vector<double> beyond{2.0};
  EXPECT_THROW(p.evaluate(beyond, 1), std::invalid_argument);
}

}  // namespace
