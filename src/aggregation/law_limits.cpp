#include "aggregation/law_limits.h"

#include <algorithm>
#include <cmath>

#include "aggregation/fractal_law.h"
#include "geometry/point3.h"

namespace aggregate::detail {

namespace {

// The largest size m from which on every ancestor of an aggregate of npart
// monomers is formed by a general merge, but for a chance of at most
// escape_probability; 0 when even m = 3 (the smallest general merge, a
// single monomer and a pair) leaves a larger chance.
std::int32_t sure_general_from(std::int32_t npart) {
  if (npart < 3) return 0;
  double p = 2.0 / npart;  // m = npart: the last merge alone
  std::int32_t m = npart;
  while (p > escape_probability) {
    if (m == 3) return 0;
    p *= 2.0 / (m - 1);
    --m;
  }
  return m;
}

}  // namespace

LawFault law_fault(std::int32_t iccmod, std::int32_t npart, float rkf1, float df) {
  if (iccmod != 0) return LawFault::none;
  const std::int32_t n = std::min(npart, npd);
  const std::int32_t m = sure_general_from(n);
  if (m == 0) return LawFault::none;
  bool any_finite = false;
  // Every split of every size from m to n into a first cluster of np1 and
  // a second of npc monomers that is a general merge (npc of 2 or more),
  // the distance formed as the merge forms it.
  for (std::int32_t np3 = m; np3 <= n; ++np3) {
    for (std::int32_t np1 = 1; np1 <= np3 - 2; ++np1) {
      const float c = centre_distance(np1, np3 - np1, rkf1, df);
      if (!std::isfinite(c)) continue;
      if (c <= printable_span) return LawFault::none;
      any_finite = true;
    }
  }
  return any_finite ? LawFault::too_wide : LawFault::not_finite;
}

}  // namespace aggregate::detail
