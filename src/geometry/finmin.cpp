/*
 * Finds the closest pair by comparing squared, size-reduced distances, and takes one square root
 * at the end.
 */
#include "geometry/finmin.h"

#include <cmath>

namespace aggregate::detail {

template <class Real, class Pairs>
void finmin(const std::int32_t& isame, const std::int32_t& np1, Centres<Real> xp,
            const std::int32_t& np2, Centres<Real> xpc, std::int32_t& ic1, std::int32_t& ic2,
            Real& r12, Pairs pairs) {
  Real rmin = Real(10000);
  for (std::int32_t i = 1; i <= np1; ++i) {
    for (std::int32_t j = 1; j <= np2; ++j) {
      // With isame nonzero and one centre in each set the only pair is skipped, so r12 comes out
      // as 100 and ic1 and ic2 keep their old values.
      if (isame != 0 && i == j) continue;
      const Real rij = pairs.reduced2(pair_distance2(xp[i - 1], xpc[j - 1]), i - 1, j - 1);
      // The strict comparison keeps the first of equal pairs in loop order, and a NaN distance is
      // not taken because the comparison is false.
      if (rij < rmin) {
        rmin = rij;
        ic1 = i;
        ic2 = j;
      }
    }
  }
  r12 = static_cast<Real>(std::sqrt(static_cast<double>(rmin)));
}

// SizedPairs is instantiated for double alone; another combination of Real and Pairs needs its own
// entry here to link.
template void finmin<float, EqualPairs>(const std::int32_t&, const std::int32_t&,
                                        std::span<const Point3>, const std::int32_t&,
                                        std::span<const Point3>, std::int32_t&, std::int32_t&,
                                        float&, EqualPairs);
template void finmin<double, EqualPairs>(const std::int32_t&, const std::int32_t&,
                                         std::span<const Point3D>, const std::int32_t&,
                                         std::span<const Point3D>, std::int32_t&, std::int32_t&,
                                         double&, EqualPairs);
template void finmin<double, SizedPairs>(const std::int32_t&, const std::int32_t&,
                                         std::span<const Point3D>, const std::int32_t&,
                                         std::span<const Point3D>, std::int32_t&, std::int32_t&,
                                         double&, SizedPairs);

}  // namespace aggregate::detail
