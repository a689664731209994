#pragma once

// A monomer centre as the analysis sees it: three doubles, in monomer radii.

namespace aggregate::detail::analysis {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// Squared distance, summed in the order x, y, z.
inline double distance2(const Vec3& a, const Vec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace aggregate::detail::analysis
