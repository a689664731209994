#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

namespace aggregate::detail {

// Every result is defined to the last bit of IEEE single precision (and, in
// the refined aggregation, of double precision), with each float
// expression evaluated in float and each double one in double. A target
// that evaluates them wider (FLT_EVAL_METHOD other than 0, such as the x87
// unit) would build other aggregates: it is refused here, and by the
// build's configuration.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float arithmetic must be evaluated in its own precision (FLT_EVAL_METHOD 0)"
#endif
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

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

// A centre moved by a shift: each coordinate the sum in Real.
template <class Real>
inline Point3T<Real> operator+(const Point3T<Real>& a, const Point3T<Real>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Whether every coordinate of a centre is a finite number.
template <class Real>
inline bool finite_point(const Point3T<Real>& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A set of centres as the searches read it. Real is not deduced from it, so
// that any span or array of centres converts: the precision is taken from
// another argument, or named.
template <class Real>
using Centres = std::span<const Point3T<std::type_identity_t<Real>>>;

}  // namespace aggregate::detail
