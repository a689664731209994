/*
 * Accumulates volume-weighted second moments about the mass centre in one pass and derives the
 * radii and the porosity from them.
 */
#include "analysis/equivalent_radii.h"

#include <cmath>
#include <stdexcept>

namespace aggregate::detail::analysis {

EquivalentRadii equivalent_radii(const Spheres& s) {
  check_spheres(s);
  if (s.size() == 0) throw std::invalid_argument("no monomer");
  const Vec3 c = mass_centre(s);
  double m = 0, ss = 0, self = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cube stands for the volume: 4 pi / 3 cancels in both Rg quotients, and volume_radius
    // needs the plain sum of cubes.
    const double r = s.radius(i), w = r * r * r;
    m += w;
    ss += w * distance2(s.centres[i], c);
    self += w * 0.6 * r * r;
  }
  EquivalentRadii e;
  e.rg = std::sqrt(ss / m);
  e.rg_solid = std::sqrt((ss + self) / m);
  e.volume_radius = std::cbrt(m);
  e.characteristic_radius = std::sqrt(5.0 / 3.0) * e.rg;
  if (e.characteristic_radius > 0)
    e.porosity = 1 - std::pow(e.volume_radius / e.characteristic_radius, 3);
  return e;
}

}  // namespace aggregate::detail::analysis
