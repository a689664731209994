#include "aggregation/candidate_band.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

bool in_band(const Band& b, float r2) { return r2 >= b.lo && r2 <= b.hi; }

float step(float r2, int ulps) {
  const auto u = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(r2)) + ulps;
  if (u < 0) return 0.0f;
  if (u > 0x7f800000) return std::numeric_limits<float>::infinity();
  return std::bit_cast<float>(static_cast<std::uint32_t>(u));
}

// The band must hold exactly the squared distances whose float root passes
// the candidate test: checked at and around both of its edges, at the
// edges of the exact band (rn -+ 2)^2, and at random squared distances.
void expect_band_matches_test(float rn, std::mt19937& gen) {
  const Band band = touchable_band(rn);
  auto check = [&](float r2) {
    ASSERT_EQ(in_band(band, r2), touchable(rn, std::sqrt(r2))) << "rn " << rn << " r2 " << r2;
  };
  const float inner = rn - 2.0f > 0.0f ? (rn - 2.0f) * (rn - 2.0f) : 0.0f;
  const float outer = (rn + 2.0f) * (rn + 2.0f);
  for (const float edge : {band.lo, band.hi, inner, outer, 0.0f}) {
    if (!std::isfinite(edge)) continue;
    for (int d = -300; d <= 300; ++d) check(step(edge, d));
  }
  std::uniform_real_distribution<float> r2s(0.0f, std::isfinite(outer) ? 2.0f * outer : 1e30f);
  for (int k = 0; k < 2000; ++k) check(r2s(gen));
  check(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(in_band(band, std::numeric_limits<float>::quiet_NaN()));
}

TEST(CandidateBand, HoldsExactlyTheTouchableSquaredDistances) {
  std::mt19937 gen(42);
  const float table[] = {0.0f,   -0.0f,     1e-30f, 0.5f,   1.8f,    1.9999999f, 2.0f,
                         2.0000002f, 3.8f,  4.0f,   10.3f,  1395.49f, 1e6f,       3.4e19f,
                         -1.0f,  -2.0f,     -2.5f,  -1e9f};
  for (const float rn : table) expect_band_matches_test(rn, gen);
  std::uniform_real_distribution<float> rns(0.0f, 2000.0f);
  for (int k = 0; k < 300; ++k) expect_band_matches_test(rns(gen), gen);
}

TEST(CandidateBand, NothingIsTouchableFromAPointWithoutRealDistance) {
  for (const float rn : {std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()}) {
    const Band band = touchable_band(rn);
    for (const float r2 : {0.0f, 1.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
      EXPECT_EQ(in_band(band, r2), touchable(rn, std::sqrt(r2))) << rn << " " << r2;
      EXPECT_FALSE(in_band(band, r2));
    }
  }
}

}  // namespace
