#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>

// Capacity of every particle array and every per-cluster or per-candidate
// table: the largest aggregate and the largest sample, in monomers.
inline constexpr std::int32_t npd = 80000;

// Centre of one monomer, in units of the monomer radius, with coordinates
// of the working precision Real: float in the reference aggregation,
// double in the refined one. Trivial, like a float: `Point3 p;` leaves it
// unset and `Point3{}` is the origin, so that the tables of fixed capacity
// that hold centres cost memory only where a build writes them.
template <class Real>
struct Point3T {
  Real x;
  Real y;
  Real z;
};

using Point3 = Point3T<float>;
using Point3D = Point3T<double>;

template <class Real>
inline bool finite_point(const Point3T<Real>& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A set of centres as the searches read it. Real is not deduced from it, so
// that any span or array of centres converts: the precision is taken from
// another argument, or named.
template <class Real>
using Centres = std::span<const Point3T<std::type_identity_t<Real>>>;
