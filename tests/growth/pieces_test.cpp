// The pieces the growth models stand on: the draws, the first contact on a
// line, the bound of the distance levels and the return of a Brownian
// walker to a sphere.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "growth/brownian_return.h"
#include "growth/contact.h"
#include "growth/distance_levels.h"
#include "growth/draws.h"
#include "growth/vectors.h"

namespace {

using aggregate::detail::Point3D;
using aggregate::detail::Ran3State;
using namespace aggregate::detail::growth;

TEST(GrowthDraws, UniformIsTheGeneratorsDrawAtFullResolution) {
  Ran3State a = seeded(99), b = seeded(-99);
  for (int i = 0; i < 100000; ++i) {
    const double u = uniform(a);
    const float f = aggregate::detail::draw(b);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    // The same table entry: the float draw is that entry times 1e-9 rounded.
    ASSERT_NEAR(u, static_cast<double>(f), 1e-7) << i;
  }
}

TEST(GrowthDraws, DirectionsAreUnitAndIsotropic) {
  Ran3State g = seeded(5);
  const int n = 200000;
  double mean[3] = {0, 0, 0}, zz = 0;
  for (int i = 0; i < n; ++i) {
    const Point3D u = unit_vector(g);
    ASSERT_NEAR(norm(u), 1.0, 1e-15);
    mean[0] += u.x, mean[1] += u.y, mean[2] += u.z, zz += u.z * u.z;
  }
  // Each coordinate has mean 0 and variance 1/3: standard error 0.0013.
  for (const double m : mean) EXPECT_NEAR(m / n, 0.0, 0.007);
  EXPECT_NEAR(zz / n, 1.0 / 3.0, 0.005);
  const Frame f = frame_about(unit_vector(g));
  EXPECT_NEAR(dot(f.e1, f.d), 0.0, 1e-15);
  EXPECT_NEAR(dot(f.e2, f.d), 0.0, 1e-15);
  EXPECT_NEAR(dot(f.e1, f.e2), 0.0, 1e-15);
  EXPECT_NEAR(dot(cross(f.e1, f.e2), f.d), 1.0, 1e-15);
}

// The distance returned puts the moving centre at 2 from the fixed one; a
// line that misses never comes within 2 ahead of its start.
TEST(GrowthContact, FirstContactOnALine) {
  Ran3State g = seeded(11);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    const Point3D c = unit_vector(g) * (2.0 + 6.0 * uniform(g));
    const Point3D u = unit_vector(g);
    const double t = contact_distance({0, 0, 0}, u, c);
    if (t != never) {
      ++hits;
      ASSERT_GE(t, 0.0);
      ASSERT_NEAR(norm(u * t - c), 2.0, 1e-12);
    } else {
      // Closest approach ahead: at t = max(0, u.c).
      const double ahead = std::fmax(0.0, dot(u, c));
      ASSERT_GE(norm(u * ahead - c), 2.0 - 1e-12);
    }
  }
  EXPECT_GT(hits, 1000);
  // Touching already: moving in touches at once, moving out never.
  EXPECT_EQ(contact_distance({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 0.0);
  EXPECT_EQ(contact_distance({0, 0, 0}, {-1, 0, 0}, {2, 0, 0}), never);
  // Close to contact and oblique, the root keeps its digits: a start
  // e = 2^-40 from contact, moving at 60 degrees to the line of centres,
  // touches after 2e (1 + O(e)); the difference of the two terms of the
  // textbook root would keep about four digits of it.
  const double e = std::ldexp(1.0, -40);
  const double t = contact_distance({-(2.0 + e), 0, 0}, {0.5, std::sqrt(0.75), 0}, {0, 0, 0});
  EXPECT_NEAR(t, 2.0 * e, 2.0 * e * 1e-9);
}

// The bound never exceeds the true distance, and is within the factor the
// cells allow: not near at level j but near at j + 1 puts a centre within
// the block of level j + 1, at most 4 sqrt(3) w_j away.
TEST(GrowthDistanceLevels, ALowerBoundWithinTheFactorOfItsCells) {
  Ran3State g = seeded(3);
  std::vector<Point3D> centres;
  DistanceLevels levels;
  // A random chain of touching monomers and a loose cloud.
  Point3D at{0, 0, 0};
  for (int i = 0; i < 400; ++i) {
    centres.push_back(at);
    levels.insert(at);
    at = at + unit_vector(g) * 2.0;
  }
  for (int i = 0; i < 100; ++i) {
    const Point3D p = Point3D{symmetric(g), symmetric(g), symmetric(g)} * 300.0;
    centres.push_back(p);
    levels.insert(p);
  }
  int far = 0;
  for (int i = 0; i < 20000; ++i) {
    const Point3D q = Point3D{symmetric(g), symmetric(g), symmetric(g)} * (i % 2 ? 50.0 : 1000.0);
    double nearest = INFINITY;
    for (const Point3D& c : centres) nearest = std::fmin(nearest, norm(q - c));
    const double bound = levels.lower_bound(q);
    ASSERT_LE(bound, nearest);
    if (bound == 0.0) {
      ASSERT_LE(nearest, 4.0 * std::sqrt(3.0) * 2.0);
    } else {
      ++far;
      ASSERT_LE(nearest, 4.0 * std::sqrt(3.0) * bound);
    }
  }
  EXPECT_GT(far, 10000);
}

// From r = 2a the walker returns with probability 1/2; given a return, the
// mean cosine of the point seen from the centre is a/r (the mean of
// |q - y|^2 under the kernel is r^2 - a^2).
TEST(GrowthBrownianReturn, ReturnProbabilityAndMeanPointOfTheExteriorKernel) {
  Ran3State g = seeded(21);
  const double a = 10.0;
  for (const double r : {10.5, 20.0, 80.0}) {
    const Point3D q = Point3D{1.0, 2.0, -2.0} * (r / 3.0);
    const int n = 400000;
    double cos_sum = 0.0, uniform_cos_sum = 0.0;
    int returned = 0;
    Ran3State twin = g;
    for (int i = 0; i < n; ++i) {
      const Point3D y = back_to_sphere(q, r, a, g);
      ASSERT_NEAR(norm(y), a, 1e-12);
      const bool came_back = uniform(twin) < a / r;  // the same first draw
      if (came_back) {
        ++returned;
        cos_sum += dot(y, q) / (a * r);
      } else {
        uniform_cos_sum += dot(y, q) / (a * r);
      }
      twin = g;
    }
    const double p = a / r;
    EXPECT_NEAR(returned / double(n), p, 5 * std::sqrt(p * (1 - p) / n)) << r;
    EXPECT_NEAR(cos_sum / returned, a / r, 0.004) << r;
    EXPECT_NEAR(uniform_cos_sum / (n - returned), 0.0, 0.01) << r;
  }
}

}  // namespace
