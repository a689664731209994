// The straight-line fit behind every power-law fit of the record.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/line_fit.h"

using namespace aggregate::detail::analysis;

namespace {

TEST(LineFit, StudentQuantilesAgainstTables) {
  // Two-sided 95 % points of t (any statistics table).
  const struct {
    double dof, t;
  } cases[] = {{1, 12.7062047}, {2, 4.30265273}, {5, 2.57058184}, {10, 2.22813885},
               {30, 2.04227246}, {1000, 1.96233908}};
  for (const auto& c : cases) EXPECT_NEAR(student_t_quantile(0.975, c.dof), c.t, 1e-7) << c.dof;
  EXPECT_NEAR(student_t_quantile(0.025, 5), -2.57058184, 1e-7);
  EXPECT_TRUE(std::isnan(student_t_quantile(1.0, 5)));
}

TEST(LineFit, ExactLineAndKnownErrors) {
  // y = 1 + 2x exactly: no residual, no error.
  const std::vector<double> x{0, 1, 2, 3}, y{1, 3, 5, 7};
  const LineFit f = fit_line(x, y);
  ASSERT_TRUE(f.valid);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  EXPECT_DOUBLE_EQ(f.intercept, 1);
  EXPECT_NEAR(f.slope_stderr, 0, 1e-15);
  EXPECT_DOUBLE_EQ(f.r_squared, 1);
  // Residuals +-1 about y = x at x = 0..3: sxx = 5, slope 0.6, worked by hand.
  const std::vector<double> y2{1, 0, 3, 2};
  const LineFit g = fit_line(x, y2);
  EXPECT_DOUBLE_EQ(g.slope, 0.6);
  EXPECT_DOUBLE_EQ(g.intercept, 0.6);
  // Residuals 0.4, -1.2, 1.2, -0.4: ss = 3.2, sd = sqrt(1.6).
  EXPECT_NEAR(g.residual_sd, std::sqrt(1.6), 1e-15);
  EXPECT_NEAR(g.slope_stderr, std::sqrt(1.6 / 5), 1e-15);
  EXPECT_NEAR(g.intercept_stderr, std::sqrt(1.6 * (0.25 + 2.25 / 5)), 1e-15);
  EXPECT_NEAR(g.slope_high() - g.slope, 4.30265273 * std::sqrt(1.6 / 5), 1e-7);
  ASSERT_EQ(g.residuals.size(), 4u);
  EXPECT_NEAR(g.residuals[1], -1.2, 1e-15);
}

TEST(LineFit, TooFewOrDegeneratePoints) {
  EXPECT_FALSE(fit_line(std::vector<double>{1, 2}, std::vector<double>{1, 2}).valid);
  EXPECT_FALSE(fit_line(std::vector<double>{1, 1, 1}, std::vector<double>{1, 2, 3}).valid);
}

}  // namespace
