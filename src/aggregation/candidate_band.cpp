#include "aggregation/candidate_band.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "geometry/vectors.h"

// rn - sqrt(r2) falls as r2 grows, so the touchable squared distances form
// one band of Real values, found by bisection on the ordered bit patterns
// of the non-negative ones.
template <class Real>
Band<Real> touchable_band(Real rn) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  Band<Real> band;
  if (!std::isfinite(rn)) return band;  // nothing is touchable
  const auto as_real = [](Bits u) { return std::bit_cast<Real>(u); };
  const auto gap = [&](Bits u) { return rn - std::sqrt(as_real(u)); };
  const Bits infinity = std::bit_cast<Bits>(std::numeric_limits<Real>::infinity());
  // First pattern with a gap of at most 2 (infinity has one of -inf).
  Bits a = 0, b = infinity;
  while (a < b) {
    const Bits m = a + (b - a) / 2;
    if (gap(m) <= Real(2)) b = m; else a = m + 1;
  }
  const Bits first = a;
  // Last pattern with a gap of at least -2, if any.
  if (!(gap(0) >= Real(-2))) return band;
  a = 0;
  b = infinity;
  while (a < b) {
    const Bits m = b - (b - a) / 2;
    if (gap(m) >= Real(-2)) a = m; else b = m - 1;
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

}  // namespace

// Candidates are few among many monomers: the squared distances are tested
// sixteen bytes at a time, four vectors in a row, and only a row that holds
// a member is gone through one by one.
template <class Real>
std::int32_t band_members(std::span<const Real> r2, const Band<Real>& band,
                          std::int32_t* members) {
  const auto n = static_cast<std::int32_t>(r2.size());
  std::int32_t count = 0;
  std::int32_t j = 0;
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

template Band<float> touchable_band<float>(float);
template Band<double> touchable_band<double>(double);
template std::int32_t band_members<float>(std::span<const float>, const Band<float>&,
                                          std::int32_t*);
template std::int32_t band_members<double>(std::span<const double>, const Band<double>&,
                                           std::int32_t*);
