/*
 * Gives the equally weighted mean of a set of centres and their root mean square distance from it:
 * two centres 2 apart have an Rg of 1.
 */
#include "analysis/centres.h"

#include <cmath>

namespace aggregate::detail::analysis {

Vec3 centroid(std::span<const Vec3> centres) {
  Vec3 g;
  for (const Vec3& c : centres) {
    g.x += c.x;
    g.y += c.y;
    g.z += c.z;
  }
  // Returns before the division, which would be by zero.
  if (centres.empty()) return g;
  const double n = static_cast<double>(centres.size());
  return {g.x / n, g.y / n, g.z / n};
}

double centre_rg(std::span<const Vec3> centres) {
  if (centres.empty()) return 0;
  const Vec3 g = centroid(centres);
  double s = 0;
  for (const Vec3& c : centres) s += distance2(c, g);
  return std::sqrt(s / static_cast<double>(centres.size()));
}

}  // namespace aggregate::detail::analysis
