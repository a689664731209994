#include "analysis/tolerance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace aggregate::detail::analysis {

ContactTolerances uniform_tolerances(double tol) { return {tol, tol, tol}; }

RoundingGrowth rounding_growth(Arithmetic a) {
  // The overlap bounds of monomer sticking: a squared distance of 3.999 in
  // floats, 3.999996 in doubles.
  if (a == Arithmetic::float64) return {0x1p-53, 1e-6};
  return {0x1p-24, 2.5e-4};
}

double largest_coordinate(std::span<const Vec3> centres) {
  double x = 0;
  for (const Vec3& p : centres) x = std::max({x, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  return x;
}

double number_spacing(Arithmetic a, double x) {
  const double m = std::max(std::fabs(x), 1.0);
  if (a == Arithmetic::float32) {
    const float f = static_cast<float>(std::min(m, 1e38));
    return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - static_cast<double>(f);
  }
  return std::nextafter(m, std::numeric_limits<double>::infinity()) - m;
}

ContactTolerances derived_tolerances(Arithmetic a, double extent, double file_quantum) {
  const RoundingGrowth g = rounding_growth(a);
  const double x = std::isfinite(extent) ? std::max(std::fabs(extent), 1.0) : 1.0;
  const double s = number_spacing(a, x), fixed = g.allowance + 2 * std::sqrt(3.0) * file_quantum;
  ContactTolerances t;
  // Beyond some 3e4 radii in floats the spacing alone would exceed the
  // ceiling: contacts are then beyond judging, and the tolerances stay there.
  t.connect = std::min(loose_ceiling, tolerance_margin * (connect_spacings * s + fixed));
  t.coordination = std::min(t.connect, tolerance_margin * (coordination_spacings * s + fixed));
  t.loose = std::max(t.connect, std::min(loose_ceiling, tolerance_margin * std::sqrt(2 * g.unit_roundoff) * x));
  return t;
}

ContactTolerances derived_tolerances(std::span<const Vec3> centres, Arithmetic a, double file_quantum) {
  return derived_tolerances(a, largest_coordinate(centres), file_quantum);
}

}  // namespace aggregate::detail::analysis
