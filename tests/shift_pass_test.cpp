#include "geometry/shift_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "float_bits.h"

using namespace aggregate::detail;

namespace {

// The recentring pass, several centres at a time, against the same pass
// one centre at a time: the shifted centres, every squared distance and
// the sums and largest value, bit for bit, in both working precisions.
template <class Real>
class ShiftPass : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(ShiftPass, Precisions);

template <class Real>
void expect_same_bits(Real got, Real want, const char* what, std::size_t n) {
  ASSERT_EQ(hex_bits(got), hex_bits(want)) << what << ", " << n << " centres";
}

// Runs both passes on copies of points (with a guard entry past the end,
// which neither may touch) and compares everything they leave.
template <class Real>
void expect_passes_agree(const std::vector<Point3T<Real>>& points, const Point3T<Real>& s) {
  const std::size_t n = points.size();
  const Point3T<Real> guard{Real(7), Real(-7), Real(7)};
  std::vector<Point3T<Real>> fast(points), slow(points);
  fast.push_back(guard);
  slow.push_back(guard);
  std::vector<Real> r2_fast(n + 1, Real(-1)), r2_slow(n + 1, Real(-1));
  const PassSums<Real> a =
      shift_and_measure<Real>(std::span<Point3T<Real>>(fast).first(n), s, r2_fast.data());
  const PassSums<Real> b =
      shift_and_measure_each<Real>(std::span<Point3T<Real>>(slow).first(n), s, r2_slow.data());
  for (std::size_t i = 0; i <= n; ++i) {
    expect_same_bits(fast[i].x, slow[i].x, "x", n);
    expect_same_bits(fast[i].y, slow[i].y, "y", n);
    expect_same_bits(fast[i].z, slow[i].z, "z", n);
    expect_same_bits(r2_fast[i], r2_slow[i], "squared distance", n);
  }
  expect_same_bits(fast[n].x, guard.x, "guard", n);
  expect_same_bits(a.r2_sum, b.r2_sum, "sum of squared distances", n);
  expect_same_bits(a.r2_max, b.r2_max, "largest squared distance", n);
  expect_same_bits(a.sx, b.sx, "sum of x", n);
  expect_same_bits(a.sy, b.sy, "sum of y", n);
  expect_same_bits(a.sz, b.sz, "sum of z", n);
}

// Every length up to a few groups and a long one, with coordinates of a
// cluster's sizes and a shift of the size of one centroid step, where the
// rounding of each sum depends on its order.
TYPED_TEST(ShiftPass, AgreesWithTheOneByOnePassAtEveryLength) {
  using Real = TypeParam;
  std::mt19937 gen(20261231);
  std::uniform_real_distribution<Real> coordinate(Real(-300), Real(300));
  std::uniform_real_distribution<Real> step(Real(-0.05), Real(0.05));
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(1001);
  lengths.push_back(80000);
  for (const std::size_t n : lengths) {
    std::vector<Point3T<Real>> points(n);
    for (Point3T<Real>& p : points) p = {coordinate(gen), coordinate(gen), coordinate(gen)};
    expect_passes_agree<Real>(points, {step(gen), step(gen), step(gen)});
    expect_passes_agree<Real>(points, {Real(0), Real(0), Real(0)});
  }
}

// Centres without real coordinates and squared distances that overflow:
// the largest value passes over what is not a number, the sums carry it,
// wherever such a centre sits in a group.
TYPED_TEST(ShiftPass, AgreesOnCentresWithoutRealCoordinates) {
  using Real = TypeParam;
  constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  const Real big = std::numeric_limits<Real>::max() / Real(2);
  const Point3T<Real> odd[] = {{nan, Real(1), Real(2)}, {Real(1), inf, Real(0)},
                               {big, big, Real(0)}, {-inf, Real(0), inf}};
  for (const Point3T<Real>& o : odd) {
    for (std::size_t at = 0; at < 9; ++at) {
      std::vector<Point3T<Real>> points(9);
      for (std::size_t i = 0; i < points.size(); ++i) {
        const Real v = static_cast<Real>(i) + Real(0.25);
        points[i] = {v, -v, v * Real(0.5)};
      }
      points[at] = o;
      expect_passes_agree<Real>(points, {Real(0.125), Real(-3), Real(0)});
    }
  }
}

}  // namespace
