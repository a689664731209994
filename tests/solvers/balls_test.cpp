// The measures of overlapping spheres: lenses and caps against the volumes
// and areas of spherical caps, the union's surface as the derivative of
// its volume, and the test for three balls that share a point against
// closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver_checks.h"
#include "solvers/balls.h"
#include "solvers/post_steps.h"

using namespace aggregate::detail;
using solvers::Ball;

namespace {

constexpr double pi = std::numbers::pi;

// The cap of a ball of radius r cut at height h: pi h^2 (3r - h) / 3.
double cap_volume(double r, double h) { return pi * h * h * (3 * r - h) / 3; }

TEST(Lens, DimerOfEqualSpheresIsTheClosedForm) {
  for (double a : {1.0, 0.5, 3.0})
    for (double f : {0.0001, 0.3, 0.9, 1.5, 1.99}) {
      const double d = f * a;
      EXPECT_NEAR(solvers::lens_volume(a, a, d), pi * (4 * a + d) * (2 * a - d) * (2 * a - d) / 12, 1e-13 * a * a * a)
          << "a " << a << " d " << d;
    }
  EXPECT_EQ(solvers::lens_volume(1, 1, 2), 0);
  EXPECT_EQ(solvers::lens_volume(1, 1, 2.5), 0);
  EXPECT_NEAR(solvers::lens_volume(1, 1, 0), 4 * pi / 3, 1e-15);
}

TEST(Lens, UnequalSpheresAreTwoCaps) {
  struct Case {
    double r1, r2, d;
  };
  for (const Case& c : {Case{2, 1, 2.5}, Case{1, 2, 2.5}, Case{3, 1.2, 2.1}, Case{1, 1.5, 0.6}}) {
    // The plane of the two spheres' circle of intersection, at x1 from centre 1.
    const double x1 = (c.d * c.d + c.r1 * c.r1 - c.r2 * c.r2) / (2 * c.d);
    const double two_caps = cap_volume(c.r1, c.r1 - x1) + cap_volume(c.r2, c.r2 - (c.d - x1));
    EXPECT_NEAR(solvers::lens_volume(c.r1, c.r2, c.d), two_caps, 1e-12) << c.r1 << " " << c.r2 << " " << c.d;
    // Sphere 1's area inside ball 2 is the cap 2 pi r1 h on the far side of that plane.
    EXPECT_NEAR(solvers::cap_area(c.r1, c.r2, c.d), 2 * pi * c.r1 * (c.r1 - x1), 1e-12);
  }
  // A ball inside another: the lens is the small ball, its whole sphere is inside.
  EXPECT_NEAR(solvers::lens_volume(2, 0.5, 1), 4 * pi * 0.125 / 3, 1e-15);
  EXPECT_NEAR(solvers::cap_area(0.5, 2, 1), pi, 1e-15);
  EXPECT_EQ(solvers::cap_area(2, 0.5, 1), 0);
}

// Growing every radius by dr with the centres fixed adds the boundary's
// area times dr: the surface is the derivative of the volume.
TEST(Union, SurfaceIsTheDerivativeOfTheVolume) {
  const auto centres = solvers::overlapped(solver_checks::fixture("cluster-cluster-50"), 0.08);
  auto measure = [&](double r) {
    return solvers::measure_union(solvers::monomer_balls(centres, std::vector<double>(centres.size(), r)));
  };
  const solvers::UnionMeasure m = measure(1);
  ASSERT_TRUE(m.exact);
  ASSERT_GT(m.intersecting_pairs, 40);
  const double h = 1e-5;
  const double derivative = (measure(1 + h).volume - measure(1 - h).volume) / (2 * h);
  EXPECT_NEAR(derivative, m.surface, 1e-6 * m.surface);
  EXPECT_LT(m.surface, 50 * 4 * pi);
  EXPECT_LT(m.volume, m.sphere_volume);
}

TEST(ThreeBalls, EquilateralTriangleMeetsBelowSideRootThree) {
  for (double side : {1.0, 1.7, 1.732, 1.7321, 1.8, 2.0}) {
    const Ball a{{0, 0, 0}, 1}, b{{side, 0, 0}, 1}, c{{side / 2, side * std::sqrt(3.0) / 2, 0}, 1};
    EXPECT_EQ(solvers::three_balls_meet(a, b, c), side < std::sqrt(3.0)) << side;
    EXPECT_EQ(solvers::three_balls_meet(c, a, b), side < std::sqrt(3.0)) << side;
  }
}

TEST(ThreeBalls, ChainMeetsOnlyWhenTheEndsOverlap) {
  // Collinear centres s apart: the ends' lens lies round the middle centre.
  for (double s : {0.5, 0.99, 1.01, 1.5}) {
    const Ball a{{0, 0, 0}, 1}, b{{s, 0, 0}, 1}, c{{2 * s, 0, 0}, 1};
    EXPECT_EQ(solvers::three_balls_meet(a, b, c), s < 1) << s;
  }
}

TEST(ThreeBalls, UnequalRadiiMeetWhereTheThirdReachesTheCircle) {
  // Balls of radius 2 at x = 0 and 3 cross on a circle of radius sqrt(4 - 2.25)
  // in the plane x = 1.5; a third ball centred 3 above that plane's centre
  // reaches it when its radius exceeds 3 - sqrt(1.75) = 1.677124.
  const Ball a{{0, 0, 0}, 2}, b{{3, 0, 0}, 2};
  for (double r : {1.6, 1.677, 1.6772, 1.8}) {
    const Ball c{{1.5, 3, 0}, r};
    EXPECT_EQ(solvers::three_balls_meet(a, b, c), r > 3 - std::sqrt(1.75)) << r;
  }
  // A small ball inside the lens of the other two.
  EXPECT_TRUE(solvers::three_balls_meet(a, b, Ball{{1.5, 0.2, 0}, 0.1}));
  // One ball holding the two others' lens whole.
  EXPECT_TRUE(solvers::three_balls_meet(a, b, Ball{{1.5, 0, 0}, 5}));
}

TEST(Union, ReportsWhereThreeMeet) {
  const double side = 1.7;  // below sqrt(3): the three share a region
  const std::vector<Ball> balls = {{{0, 0, 0}, 1}, {{side, 0, 0}, 1}, {{side / 2, side * std::sqrt(3.0) / 2, 0}, 1}};
  const solvers::UnionMeasure m = solvers::measure_union(balls);
  EXPECT_FALSE(m.exact);
  ASSERT_TRUE(m.triple.has_value());
  EXPECT_EQ(m.triple->i, 0);
  EXPECT_EQ(m.triple->j, 1);
  EXPECT_EQ(m.triple->k, 2);
  EXPECT_EQ(m.intersecting_pairs, 3);
}

}  // namespace
