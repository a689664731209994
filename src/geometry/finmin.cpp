#include "geometry/finmin.h"

#include <cmath>

void finmin(const std::int32_t& isame, const std::int32_t& np1, std::span<const Point3> xp,
            const std::int32_t& np2, std::span<const Point3> xpc, std::int32_t& ic1,
            std::int32_t& ic2, float& r12) {
  float rmin = 10000.0f;
  for (std::int32_t i = 1; i <= np1; ++i) {
    for (std::int32_t j = 1; j <= np2; ++j) {
      if (isame != 0 && i == j) continue;
      const float rij = pair_distance2(xp[i - 1], xpc[j - 1]);
      if (rij < rmin) {
        rmin = rij;
        ic1 = i;
        ic2 = j;
      }
    }
  }
  r12 = static_cast<float>(std::sqrt(static_cast<double>(rmin)));
}
