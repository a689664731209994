#include "aggregation/candidate_band.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace aggregate::detail;

namespace {

// The band of squared distances against the candidate test it stands for,
// in both working precisions.
template <class Real>
class CandidateBand : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(CandidateBand, Precisions);

template <class Real>
bool in_band(const Band<Real>& b, Real r2) {
  return r2 >= b.lo && r2 <= b.hi;
}

// The members that band_members finds, and those that the test of each
// squared distance one by one gives, in index order.
template <class Real>
std::vector<std::int32_t> members_found(const std::vector<Real>& r2, const Band<Real>& band) {
  std::vector<std::int32_t> got(r2.size() + 1, -1);
  got.resize(static_cast<std::size_t>(band_members<Real>(r2, band, got.data())));
  return got;
}
template <class Real>
std::vector<std::int32_t> members_one_by_one(const std::vector<Real>& r2,
                                             const Band<Real>& band) {
  std::vector<std::int32_t> want;
  for (std::size_t j = 0; j < r2.size(); ++j) {
    if (in_band(band, r2[j])) want.push_back(static_cast<std::int32_t>(j));
  }
  return want;
}

// r2 moved by a number of units in the last place, within 0..infinity.
template <class Real>
Real step(Real r2, int ulps) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  const Bits inf = std::bit_cast<Bits>(std::numeric_limits<Real>::infinity());
  const Bits u = std::bit_cast<Bits>(r2);
  if (ulps < 0 && u < static_cast<Bits>(-ulps)) return Real(0);
  const Bits v = ulps < 0 ? u - static_cast<Bits>(-ulps) : u + static_cast<Bits>(ulps);
  if (v > inf) return std::numeric_limits<Real>::infinity();
  return std::bit_cast<Real>(v);
}

// The band must hold exactly the squared distances whose root passes the
// candidate test: checked at and around both of its edges, at the edges of
// the exact band (rn -+ 2)^2, and at random squared distances.
template <class Real>
void expect_band_matches_test(Real rn, std::mt19937& gen) {
  const Band<Real> band = touchable_band(rn);
  auto check = [&](Real r2) {
    ASSERT_EQ(in_band(band, r2), touchable(rn, std::sqrt(r2))) << "rn " << rn << " r2 " << r2;
  };
  const Real inner = rn - Real(2) > Real(0) ? (rn - Real(2)) * (rn - Real(2)) : Real(0);
  const Real outer = (rn + Real(2)) * (rn + Real(2));
  for (const Real edge : {band.lo, band.hi, inner, outer, Real(0)}) {
    if (!std::isfinite(edge)) continue;
    for (int d = -300; d <= 300; ++d) check(step(edge, d));
  }
  std::uniform_real_distribution<Real> r2s(Real(0), std::isfinite(outer) ? Real(2) * outer
                                                                          : static_cast<Real>(1e30));
  for (int k = 0; k < 2000; ++k) check(r2s(gen));
  check(std::numeric_limits<Real>::infinity());
  EXPECT_FALSE(in_band(band, std::numeric_limits<Real>::quiet_NaN()));
}

TYPED_TEST(CandidateBand, HoldsExactlyTheTouchableSquaredDistances) {
  using Real = TypeParam;
  std::mt19937 gen(42);
  // Around the edges of the test at 0 and 2, ordinary and huge distances,
  // the largest values, and distances that are not reached (negative).
  const Real table[] = {Real(0),
                        -Real(0),
                        static_cast<Real>(1e-30),
                        Real(0.5),
                        Real(1.8),
                        std::nextafter(Real(2), Real(0)),
                        Real(2),
                        std::nextafter(Real(2), Real(3)),
                        Real(3.8),
                        Real(4),
                        Real(10.3),
                        Real(1395.49),
                        Real(1e6),
                        static_cast<Real>(3.4e19),
                        std::numeric_limits<Real>::max() / Real(4),
                        Real(-1),
                        Real(-2),
                        Real(-2.5),
                        Real(-1e9)};
  for (const Real rn : table) expect_band_matches_test(rn, gen);
  std::uniform_real_distribution<Real> rns(Real(0), Real(2000));
  for (int k = 0; k < 300; ++k) expect_band_matches_test(rns(gen), gen);
}

TYPED_TEST(CandidateBand, NothingIsTouchableFromAPointWithoutRealDistance) {
  using Real = TypeParam;
  using L = std::numeric_limits<Real>;
  for (const Real rn : {L::infinity(), -L::infinity(), L::quiet_NaN()}) {
    const Band<Real> band = touchable_band(rn);
    for (const Real r2 : {Real(0), Real(1), static_cast<Real>(1e30), L::infinity()}) {
      EXPECT_EQ(in_band(band, r2), touchable(rn, std::sqrt(r2))) << rn << " " << r2;
      EXPECT_FALSE(in_band(band, r2));
    }
  }
}

// The members of a band among many squared distances, found a row of
// vectors at a time, against the test of each one: at every length up to a
// few rows and a long one, with members anywhere in a row and at its ends.
TYPED_TEST(CandidateBand, MembersAreFoundInIndexOrderAtEveryLength) {
  using Real = TypeParam;
  std::mt19937 gen(7);
  const Band<Real> band = touchable_band(Real(30));
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<Real> far(Real(0), Real(3) * band.hi);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  lengths.push_back(5000);
  for (const std::size_t n : lengths) {
    std::vector<Real> r2(n);
    for (Real& v : r2) {
      switch (kind(gen)) {
        case 0: v = band.lo; break;
        case 1: v = band.hi; break;
        case 2: v = step(band.lo, -1); break;
        case 3: v = std::numeric_limits<Real>::quiet_NaN(); break;
        default: v = far(gen);
      }
    }
    const std::vector<std::int32_t> want = members_one_by_one(r2, band);
    EXPECT_EQ(members_found(r2, band), want) << n << " squared distances";
  }
}

// Few members among many that lie outside the band (rows of vectors with
// none at all, passed over), at the ends of rows and of the whole.
TYPED_TEST(CandidateBand, FewMembersAmongManyAreFound) {
  using Real = TypeParam;
  const Band<Real> band = touchable_band(Real(30));
  for (const std::size_t n : {std::size_t{5000}, std::size_t{5001}, std::size_t{5007}}) {
    std::vector<Real> r2(n);
    for (std::size_t j = 0; j < n; ++j) {
      r2[j] = j % 3 == 0 ? step(band.lo, -1) : j % 3 == 1 ? step(band.hi, 1)
                                                           : std::numeric_limits<Real>::quiet_NaN();
    }
    const std::vector<std::size_t> at = {0, 31, 32, 63, 64, 100, 101, 2047, 4991, n - 8, n - 1};
    for (std::size_t k = 0; k < at.size(); ++k) r2[at[k]] = k % 2 == 0 ? band.lo : band.hi;
    const std::vector<std::int32_t> want = members_one_by_one(r2, band);
    ASSERT_EQ(want.size(), at.size());
    EXPECT_EQ(members_found(r2, band), want) << n << " squared distances";
  }
}

// Any band, not only a touchable one, and values that no squared distance
// of a cluster takes (signed zeros, negative numbers, infinities, NaNs of
// either sign) beside ones just inside and outside: the rows that are
// passed over without their members counted one by one hold none.
TYPED_TEST(CandidateBand, MembersOfAnyBandAmongAnyValues) {
  using Real = TypeParam;
  using L = std::numeric_limits<Real>;
  const Real t = touchable_band(Real(30)).lo;
  const std::vector<Band<Real>> bands = {
      {Real(0), Real(5)},  {Real(-0.0), Real(5)}, {L::denorm_min(), L::infinity()},
      {t, L::infinity()},  {Real(-3), Real(2)},   {t, t},
      {Real(5), Real(4)},  {Real(1), L::max()}};
  const std::vector<Real> values = {Real(0),      Real(-0.0),       Real(-1),     -L::infinity(),
                                    L::infinity(), L::quiet_NaN(),  -L::quiet_NaN(), L::max(),
                                    L::denorm_min(), Real(5),       step(Real(5), 1), t,
                                    step(t, -1),  step(t, 1),       Real(2),      Real(1e30)};
  std::mt19937 gen(11);
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  std::uniform_int_distribution<int> often(0, 40);
  for (const Band<Real>& band : bands) {
    for (const std::size_t n : {std::size_t{31}, std::size_t{64}, std::size_t{3000}}) {
      std::vector<Real> r2(n);
      // Mostly one value outside the band, so that whole rows lie outside it.
      for (Real& v : r2) v = often(gen) == 0 ? values[pick(gen)] : L::quiet_NaN();
      const std::vector<std::int32_t> want = members_one_by_one(r2, band);
      EXPECT_EQ(members_found(r2, band), want)
          << "band " << band.lo << ".." << band.hi << ", " << n << " values";
    }
  }
}

}  // namespace
