#pragma once

// First contact of a monomer that moves on a straight line with a fixed one.

#include <cmath>
#include <limits>

#include "growth/vectors.h"

namespace aggregate::detail::growth {

inline constexpr double never = std::numeric_limits<double>::infinity();

// How far a monomer centred at p must travel along the unit vector u to
// touch (centre distance 2) the monomer centred at c: the smaller root t of
// |p + t u - c| = 2, or `never` when the line misses or the monomer moves
// away. One that touches or overlaps it already (by rounding) and moves
// closer touches at t = 0. The root is formed as c / (-b + sqrt(b^2 - c)),
// which loses no digit when the start is close to contact.
inline double contact_distance(const Point3D& p, const Point3D& u, const Point3D& c) {
  const Point3D m = p - c;
  const double b = dot(m, u);
  if (b >= 0.0) return never;
  const double gap = norm2(m) - 4.0;
  if (gap <= 0.0) return 0.0;
  const double disc = b * b - gap;
  if (disc < 0.0) return never;
  return gap / (-b + std::sqrt(disc));
}

}  // namespace aggregate::detail::growth
