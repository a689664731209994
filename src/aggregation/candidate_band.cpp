#include "aggregation/candidate_band.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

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

template Band<float> touchable_band<float>(float);
template Band<double> touchable_band<double>(double);
