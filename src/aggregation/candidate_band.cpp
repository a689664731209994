#include "aggregation/candidate_band.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <cstring>
#include <type_traits>

#include "geometry/vectors.h"

namespace aggregate::detail {

// rn - sqrt(r2) falls as r2 grows, so the squared distances within reach
// form one band of Real values, found by bisection on the ordered bit
// patterns of the non-negative ones.
template <class Real>
Band<Real> band_within(Real rn, Real reach) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  Band<Real> band;
  if (!std::isfinite(rn)) return band;  // nothing is touchable
  const auto as_real = [](Bits u) { return std::bit_cast<Real>(u); };
  const auto gap = [&](Bits u) { return rn - std::sqrt(as_real(u)); };
  const Bits infinity = std::bit_cast<Bits>(std::numeric_limits<Real>::infinity());
  // First pattern with a gap of at most reach (infinity has one of -inf).
  Bits a = 0, b = infinity;
  while (a < b) {
    const Bits m = a + (b - a) / 2;
    if (gap(m) <= reach) b = m; else a = m + 1;
  }
  const Bits first = a;
  // Last pattern with a gap of at least -reach, if any.
  if (!(gap(0) >= -reach)) return band;
  a = 0;
  b = infinity;
  while (a < b) {
    const Bits m = b - (b - a) / 2;
    if (gap(m) >= -reach) a = m; else b = m - 1;
  }
  if (first > a) return band;
  band.lo = as_real(first);
  band.hi = as_real(a);
  return band;
}

namespace {

template <class Real>
bool member(const Band<Real>& band, Real r2) {
  return r2 >= band.lo && r2 <= band.hi;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define AGGREGATE_BAND_WIDE 1

using Wide8 = float __attribute__((vector_size(32)));
using Index8 = std::int32_t __attribute__((vector_size(32)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

// For each set of eight lanes (bit k for lane k), the lanes in the set in
// increasing order, one byte each, in eight bytes (one load).
constexpr std::array<std::array<std::uint8_t, 8>, 256> lanes_of_set = [] {
  std::array<std::array<std::uint8_t, 8>, 256> t{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((set >> k & 1u) != 0) t[set][at++] = static_cast<std::uint8_t>(k);
    }
  }
  return t;
}();

// The set of the lanes of r2[at..at + 8) in the band.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned set_in_band(const float* r2,
                                                                        Wide8 lo, Wide8 hi) {
  Wide8 v;
  std::memcpy(&v, r2, sizeof v);
  const auto in = (v >= lo) & (v <= hi);
  return static_cast<unsigned>(__builtin_ia32_movmskps256(reinterpret_cast<Wide8>(in)));
}

// The indices at + k of the lanes k in set, written without a branch after
// the count members so far, which grows by their number. All eight are
// written, the last at most at index at + 7, within the room for
// r2.size() entries; those past the count are written again by the next
// group or left unread.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline void put_members(
    unsigned set, std::int32_t at, std::int32_t* members, std::int32_t& count) {
  Bytes8 lanes;
  std::memcpy(&lanes, lanes_of_set[set].data(), sizeof lanes);
  const Index8 indices = __builtin_convertvector(lanes, Index8) + at;
  std::memcpy(members + count, &indices, sizeof indices);
  count += __builtin_popcount(set);
}

using Bits8 = std::uint32_t __attribute__((vector_size(32)));

// The bit patterns of r2[at..at + 8) less lo_bits, wrapping.
[[gnu::target("avx2"), gnu::always_inline]] inline Bits8 above(const float* at,
                                                               std::uint32_t lo_bits) {
  Bits8 v;
  std::memcpy(&v, at, sizeof v);
  return v - lo_bits;
}

// Eight squared distances a vector, four vectors a row: a row with no
// member is passed over, the members of any other are put down without a
// branch. Returns the index the scalar test goes on from.
[[gnu::target("avx2,popcnt")]] std::int32_t members_wide(const float* r2, std::int32_t n,
                                                         const Band<float>& band,
                                                         std::int32_t* members,
                                                         std::int32_t& count_so_far) {
  const Wide8 lo = Wide8{} + band.lo, hi = Wide8{} + band.hi;
  std::int32_t count = count_so_far;
  std::int32_t j = 0;
  if (band.lo > 0.0f && band.lo <= band.hi) {
    // Positive floats are ordered as their bit patterns: a squared distance
    // lies in the band exactly when its pattern less lo's, as an unsigned
    // number, is at most hi's less lo's (a negative number or a NaN gives
    // more). So a row asks for the smallest of these differences, a
    // subtraction and a minimum a vector, and the rows without a member,
    // nearly all of them, are passed over at that cost.
    const auto lo_bits = std::bit_cast<std::uint32_t>(band.lo);
    const Bits8 width = Bits8{} + (std::bit_cast<std::uint32_t>(band.hi) - lo_bits);
    for (; j + 32 <= n; j += 32) {
      const Bits8 a = above(r2 + j, lo_bits), b = above(r2 + j + 8, lo_bits);
      const Bits8 c = above(r2 + j + 16, lo_bits), d = above(r2 + j + 24, lo_bits);
      const Bits8 ab = a < b ? a : b, cd = c < d ? c : d;
      const Bits8 least = ab < cd ? ab : cd;
      const auto in = least <= width;
      if (__builtin_ia32_movmskps256(reinterpret_cast<Wide8>(in)) == 0) continue;
      put_members(set_in_band(r2 + j, lo, hi), j, members, count);
      put_members(set_in_band(r2 + j + 8, lo, hi), j + 8, members, count);
      put_members(set_in_band(r2 + j + 16, lo, hi), j + 16, members, count);
      put_members(set_in_band(r2 + j + 24, lo, hi), j + 24, members, count);
    }
  }
  for (; j + 32 <= n; j += 32) {
    const unsigned s0 = set_in_band(r2 + j, lo, hi), s1 = set_in_band(r2 + j + 8, lo, hi);
    const unsigned s2 = set_in_band(r2 + j + 16, lo, hi), s3 = set_in_band(r2 + j + 24, lo, hi);
    if ((s0 | s1 | s2 | s3) == 0) continue;
    put_members(s0, j, members, count);
    put_members(s1, j + 8, members, count);
    put_members(s2, j + 16, members, count);
    put_members(s3, j + 24, members, count);
  }
  for (; j + 8 <= n; j += 8) put_members(set_in_band(r2 + j, lo, hi), j, members, count);
  count_so_far = count;
  return j;
}
#else
#define AGGREGATE_BAND_WIDE 0
#endif

}  // namespace

// Candidates are few among many monomers: the squared distances are tested
// eight at a time where the processor has vectors of eight floats, or
// sixteen bytes at a time, four vectors in a row, of which only a row that
// holds a member is gone through one by one.
template <class Real>
std::int32_t band_members(std::span<const Real> r2, const Band<Real>& band,
                          std::int32_t* members) {
  const auto n = static_cast<std::int32_t>(r2.size());
  std::int32_t count = 0;
  std::int32_t j = 0;
#if AGGREGATE_BAND_WIDE
  if constexpr (std::is_same_v<Real, float>) {
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) j = members_wide(r2.data(), n, band, members, count);
  }
#endif
#if AGGREGATE_VECTORS
  using Vector = std::conditional_t<sizeof(Real) == 4, Float4, Double2>;
  constexpr std::int32_t lanes = 16 / sizeof(Real);
  constexpr std::int32_t row = 4 * lanes;
  const Vector lo = Vector{} + band.lo, hi = Vector{} + band.hi;
  for (; j + row <= n; j += row) {
    const Real* at = r2.data() + j;
    const Vector v0 = load_vector<Vector>(at), v1 = load_vector<Vector>(at + lanes);
    const Vector v2 = load_vector<Vector>(at + 2 * lanes), v3 = load_vector<Vector>(at + 3 * lanes);
    const auto in = ((v0 >= lo) & (v0 <= hi)) | ((v1 >= lo) & (v1 <= hi)) |
                    ((v2 >= lo) & (v2 <= hi)) | ((v3 >= lo) & (v3 <= hi));
    if (!any_lane(in)) continue;
    for (std::int32_t k = j; k < j + row; ++k) {
      if (member(band, r2[k])) members[count++] = k;
    }
  }
#endif
  for (; j < n; ++j) {
    if (member(band, r2[j])) members[count++] = j;
  }
  return count;
}

template <class Real>
Band<Real> touchable_band(Real rn) {
  return band_within(rn, Real(2));
}

template Band<float> band_within<float>(float, float);
template Band<double> band_within<double>(double, double);
template Band<float> touchable_band<float>(float);
template Band<double> touchable_band<double>(double);
template std::int32_t band_members<float>(std::span<const float>, const Band<float>&,
                                          std::int32_t*);
template std::int32_t band_members<double>(std::span<const double>, const Band<double>&,
                                           std::int32_t*);

}  // namespace aggregate::detail
