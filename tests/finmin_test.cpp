/*
 * Checks the search for the closest pair of two point sets, which gives back 1-based indices and a
 * distance through reference arguments. search() passes the real sizes and presets the results to
 * values no pair can produce, so an output left unwritten shows. Distances are compared exactly,
 * since each is either exactly representable or recomputed here with the same rounding.
 */
#include "geometry/finmin.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace aggregate::detail;

namespace {

struct Found {
  std::int32_t ic1 = -7, ic2 = -7;
  float r12 = -1.0f;
};

Found search(const std::vector<Point3>& a, const std::vector<Point3>& b, std::int32_t isame = 0) {
  Found f;
  finmin(isame, static_cast<std::int32_t>(a.size()), a, static_cast<std::int32_t>(b.size()), b,
         f.ic1, f.ic2, f.r12);
  return f;
}

TEST(Finmin, NoPairLeavesIndicesUnwrittenAndGives100) {
  const std::vector<Point3> one{{0, 0, 0}};
  const std::vector<Point3> none;
  const std::vector<Point3> far{{100, 0, 0}};  // squared distance exactly 10000
  const std::vector<Point3> farther{{0, 0, 150}};
  struct Case { const std::vector<Point3>& a; const std::vector<Point3>& b; std::int32_t isame; };
  // Each case leaves no pair to choose: an empty set on either side, the only pair skipped by
  // isame = 1, and points at or beyond 100. Exactly 100 apart does not count as found.
  const Case cases[] = {{none, one, 0}, {one, none, 0}, {one, one, 1}, {one, far, 0},
                        {one, farther, 0}};
  for (const auto& c : cases) {
    const Found f = search(c.a, c.b, c.isame);
    EXPECT_EQ(f.ic1, -7);
    EXPECT_EQ(f.ic2, -7);
    EXPECT_EQ(f.r12, 100.0f);
  }
}

TEST(Finmin, NegativeCountsExamineNothing) {
  const std::vector<Point3> one{{0, 0, 0}};
  Found f;
  // The count decides how much is examined, not the size of the vector, which holds a point here.
  finmin(0, -3, one, 1, one, f.ic1, f.ic2, f.r12);
  EXPECT_EQ(f.ic1, -7);
  EXPECT_EQ(f.r12, 100.0f);
}

TEST(Finmin, TiesGoToTheSmallestFirstIndexThenSecond) {
  // Every pair below is exactly 2 apart except the far ones.
  const std::vector<Point3> a{{50, 50, 50}, {0, 0, 0}, {4, 0, 0}};
  // Point 2 of a is 2 from all three points of b, and point 3 only from the first, so four pairs
  // tie and (2, 1) has to win.
  const std::vector<Point3> b{{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}};
  const Found f = search(a, b);
  EXPECT_EQ(f.ic1, 2);
  EXPECT_EQ(f.ic2, 1);
  EXPECT_EQ(f.r12, 2.0f);
}

TEST(Finmin, SkipsEqualIndicesOnlyWhenAsked) {
  const std::vector<Point3> a{{0, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(search(a, a, 0).r12, 0.0f);  // coinciding points
  const Found f = search(a, a, 1);
  EXPECT_EQ(f.r12, 3.0f);
  EXPECT_EQ(f.ic1, 1);
  EXPECT_EQ(f.ic2, 2);
}

TEST(Finmin, NotANumberIsNeverChosen) {
  // A NaN coordinate makes the whole squared distance NaN, which compares false with any limit.
  // Only the pair (2, 2) is free of it, 5 apart.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Point3> a{{nan, 0, 0}, {0, 0, 0}};
  const std::vector<Point3> b{{0, nan, 0}, {0, 0, 5}};
  const Found f = search(a, b);
  EXPECT_EQ(f.ic1, 2);
  EXPECT_EQ(f.ic2, 2);
  EXPECT_EQ(f.r12, 5.0f);
}

TEST(Finmin, SquaredDistanceRoundsEachPartialSumOnce) {
  // Differences whose squares need more than 24 bits: the sum is rounded
  // after each addition of an unrounded square.
  const Point3 p{1.0f + 0x1p-12f, 1.0f + 0x1p-11f, 3.0f};
  const std::vector<Point3> a{p}, b{{0, 0, 0}};
  double s = 0.0;
  // A double holds the product of two floats exactly, so the cast is the rounding step. For x the
  // square is 1 + 2^-11 + 2^-24, and the cast drops the last term.
  s = static_cast<float>(s + static_cast<double>(p.x) * p.x);
  s = static_cast<float>(s + static_cast<double>(p.y) * p.y);
  s = static_cast<float>(s + static_cast<double>(p.z) * p.z);
  EXPECT_EQ(search(a, b).r12, static_cast<float>(std::sqrt(s)));
}

}  // namespace
