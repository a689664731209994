#include "geometry/angles.h"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

using namespace aggregate::detail;

namespace {

constexpr float pi = 3.1415927f;

TEST(Fatan, OriginGivesZeroWhateverTheSignsOfZero) {
  const float z = 0.0f, nz = -0.0f;
  // The plain arc tangent gives pi or -pi for some of these.
  for (float y : {z, nz}) {
    for (float x : {z, nz}) {
      const float r = fatan(y, x);
      EXPECT_EQ(r, 0.0f);
      EXPECT_FALSE(std::signbit(r) && r != 0.0f);
    }
  }
}

// The library's single-precision arc tangent at run time (a constant
// argument would let the compiler fold it with a differently rounded value).
float library_atan2(float y, float x) {
  volatile float vy = y, vx = x;
  return std::atan2(static_cast<float>(vy), static_cast<float>(vx));
}

TEST(Fatan, AwayFromTheOriginIsTheSinglePrecisionArcTangent) {
  const float cases[][2] = {{1.0f, 0.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f}, {3.0f, -4.0f}, {-2.5f, 0.1f}};
  for (const auto& c : cases) {
    EXPECT_EQ(fatan(c[0], c[1]), library_atan2(c[0], c[1])) << c[0] << "," << c[1];
  }
  EXPECT_NEAR(fatan(1.0f, 0.0f), pi / 2, 1e-7);
  EXPECT_EQ(fatan(0.0f, -1.0f), pi);
}

TEST(Ctos, SphericalTriples) {
  struct Case { Point3 v; std::array<float, 3> r; };
  const Case cases[] = {
      {{0, 0, 0}, {0, 1, 0}},
      {{0, 0, 5}, {5, 1, 0}},
      {{0, 0, -5}, {5, -1, 0}},
      {{3, 4, 0}, {5, 0, fatan(4.0f, 3.0f)}},
      {{-0.0f, -0.0f, 2}, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    std::array<float, 3> r{};
    ctos(c.v, r);
    EXPECT_EQ(r, c.r) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
}

TEST(Ctos, LengthIsRoundedOnceFromTheDoubleSum) {
  // 1 + 2^-12 squared needs more than 24 bits; a float sum of squares
  // would round before the root.
  const Point3 v{1.0f + 0x1p-12f, 1.0f, 1.0f};
  std::array<float, 3> r{};
  ctos(v, r);
  const double x = v.x;
  EXPECT_EQ(r[0], static_cast<float>(std::sqrt(x * x + 1.0 + 1.0)));
  EXPECT_EQ(r[1], static_cast<float>(1.0 / static_cast<double>(r[0])));
}

Point3 turned(int idir, float a, float b, float g, Point3 v) {
  rotate(idir, a, b, g, v);
  return v;
}

void expect_near(const Point3& a, const Point3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Rotate, ZeroAnglesLeaveTheVectorExactlyAlone) {
  const Point3 v{1.25f, -3.5f, 7.0f};
  for (int idir : {0, 1}) {
    const Point3 r = turned(idir, 0, 0, 0, v);
    EXPECT_EQ(r.x, v.x);
    EXPECT_EQ(r.y, v.y);
    EXPECT_EQ(r.z, v.z);
  }
}

TEST(Rotate, QuarterTurnAboutY) {
  expect_near(turned(1, 0, pi / 2, 0, {0, 0, 1}), {1, 0, 0}, 1e-7f);
  expect_near(turned(0, 0, pi / 2, 0, {1, 0, 0}), {0, 0, 1}, 1e-7f);
}

TEST(Rotate, TheTwoMatricesAreTransposes) {
  // Column j of one matrix is the image of basis vector j; it must equal
  // row j of the other, i.e. component i of M e_j = component j of M^T e_i.
  const float a = 0.7f, b = 2.1f, g = -1.3f;
  const Point3 e[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto comp = [](const Point3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; };
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(comp(turned(0, a, b, g, e[j]), i), comp(turned(1, a, b, g, e[i]), j)) << i << j;
    }
  }
}

TEST(Rotate, InverseUndoesForwardAndLengthsKeep) {
  const float angles[][3] = {{0.3f, 1.1f, 2.9f}, {-2.0f, 3.0f, 0.5f}, {6.0f, 0.01f, -4.0f}};
  const Point3 v{3.0f, -4.0f, 12.0f};  // length 13
  for (const auto& an : angles) {
    const Point3 f = turned(0, an[0], an[1], an[2], v);
    EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), 13.0f, 1e-5f);
    expect_near(turned(1, an[0], an[1], an[2], f), v, 1e-5f);
    expect_near(turned(0, an[0], an[1], an[2], turned(1, an[0], an[1], an[2], v)), v, 1e-5f);
  }
}

TEST(Rotate, ForwardTurnCarriesTheSphericalDirectionOntoZ) {
  const Point3 v{-2.0f, 5.0f, 1.5f};
  std::array<float, 3> r{};
  ctos(v, r);
  for (float g : {0.0f, 1.0f, -2.5f}) {
    expect_near(turned(0, r[2], std::acos(r[1]), g, v), {0, 0, r[0]}, 2e-6f);
  }
}

TEST(Rotate, AnyNonzeroDirectionSelectsTheTranspose) {
  const Point3 v{0.3f, -0.7f, 2.0f};
  const Point3 ref = turned(1, 0.4f, 1.2f, -0.9f, v);
  for (int idir : {-1, 7, 1000}) {
    const Point3 r = turned(idir, 0.4f, 1.2f, -0.9f, v);
    EXPECT_EQ(r.x, ref.x);
    EXPECT_EQ(r.y, ref.y);
    EXPECT_EQ(r.z, ref.z);
  }
}

TEST(Rotate, InPlaceUsesTheUnchangedInput) {
  // Each component is formed from the original vector, not from a
  // component already replaced.
  const float a = 0.9f, b = 0.4f, g = 1.7f;
  const Point3 v{1.0f, 2.0f, 3.0f};
  const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
  const double sg = std::sin(g), cg = std::cos(g);
  const float z = static_cast<float>((ca * sb) * 1.0 + (sa * sb) * 2.0 + cb * 3.0);
  const float x = static_cast<float>((ca * cb * cg - sa * sg) * 1.0 + (sa * cb * cg + ca * sg) * 2.0 +
                                     (-sb * cg) * 3.0);
  const Point3 r = turned(0, a, b, g, v);
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.z, z);
}

}  // namespace
