/*
 * Samples where the walker re-enters: one uniform number decides between return and escape, a
 * second sets the distance from q, and a disk point sets the azimuth.
 */
#include "growth/brownian_return.h"

#include <algorithm>
#include <cmath>

#include "growth/draws.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

Point3D back_to_sphere(const Point3D& q, double r, double a, Ran3State& g) {
  if (uniform(g) >= a / r) return unit_vector(g) * a;
  const double near_end = 1.0 / (r - a), far_end = 1.0 / (r + a);
  const double s = 1.0 / (far_end + uniform(g) * (near_end - far_end));
  // The law of cosines gives the angle at the origin; clamping stops rounding from making the
  // root's argument negative.
  const double cosine = std::clamp((r * r + a * a - s * s) / (2.0 * a * r), -1.0, 1.0);
  const double sine = std::sqrt(1.0 - cosine * cosine);
  const Frame f = frame_about(q * (1.0 / r));
  DiskPoint p = disk_point(g);
  while (p.a * p.a + p.b * p.b == 0.0) p = disk_point(g);
  const double scale = 1.0 / std::sqrt(p.a * p.a + p.b * p.b);
  const Point3D side = f.e1 * (p.a * scale) + f.e2 * (p.b * scale);
  return (f.d * cosine + side * sine) * a;
}

}  // namespace aggregate::detail::growth
