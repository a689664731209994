#pragma once

// Monomers as the analyses see them: centres and radii, lengths in monomer
// radii. Equal monomers, the common case, leave the radii empty (every
// radius 1); monomers of several sizes give one radius per centre.

#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct Spheres {
  std::span<const Vec3> centres;
  std::span<const double> radii;  // one per centre, or empty: every radius 1

  std::size_t size() const { return centres.size(); }
  double radius(std::size_t i) const { return radii.empty() ? 1.0 : radii[i]; }
  bool equal_radii() const { return radii.empty(); }
};

// Throws std::invalid_argument when a centre is not finite, when the radii
// are neither empty nor one per centre, or when a radius is not a positive
// finite number.
inline void check_spheres(const Spheres& s) {
  for (const Vec3& c : s.centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  if (!s.radii.empty() && s.radii.size() != s.centres.size())
    throw std::invalid_argument("the radii must be one per monomer");
  for (const double r : s.radii)
    if (!(r > 0) || !std::isfinite(r))
      throw std::invalid_argument("a monomer radius is not a positive finite number");
}

// The centroid of the centres, each weighted by its volume (equal weights
// for equal radii).
inline Vec3 mass_centre(const Spheres& s) {
  Vec3 c;
  double m = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double r = s.radius(i), w = r * r * r;
    c.x += w * s.centres[i].x, c.y += w * s.centres[i].y, c.z += w * s.centres[i].z;
    m += w;
  }
  if (m > 0) c = {c.x / m, c.y / m, c.z / m};
  return c;
}

}  // namespace aggregate::detail::analysis
