#include "aggregation/candidate_band.h"

#include <bit>
#include <cstdint>

// rn - sqrt(r2) falls as r2 grows, so the touchable squared distances form
// one band of floats, found by bisection on the ordered bit patterns of the
// non-negative floats.
Band touchable_band(float rn) {
  Band band;
  if (!std::isfinite(rn)) return band;  // nothing is touchable
  const auto as_float = [](std::uint32_t u) { return std::bit_cast<float>(u); };
  const auto gap = [&](std::uint32_t u) { return rn - std::sqrt(as_float(u)); };
  constexpr std::uint32_t infinity = 0x7f800000;
  // First pattern with a gap of at most 2 (infinity has one of -inf).
  std::uint32_t a = 0, b = infinity;
  while (a < b) {
    const std::uint32_t m = a + (b - a) / 2;
    if (gap(m) <= 2.0f) b = m; else a = m + 1;
  }
  const std::uint32_t first = a;
  // Last pattern with a gap of at least -2, if any.
  if (!(gap(0) >= -2.0f)) return band;
  a = 0;
  b = infinity;
  while (a < b) {
    const std::uint32_t m = b - (b - a) / 2;
    if (gap(m) >= -2.0f) a = m; else b = m - 1;
  }
  if (first > a) return band;
  band.lo = as_float(first);
  band.hi = as_float(a);
  return band;
}

