#pragma once

// Spherical angles and rotations of three-vectors, in the working precision
// Real (float in the reference aggregation, double in the refined one).
// Angles are in radians; the polar angle is measured from +z, the azimuth
// in the x-y plane from +x towards +y.

#include <array>
#include <cstdint>
#include <numbers>

#include "geometry/point3.h"

namespace aggregate::detail {

// A full turn, 2 pi, rounded to Real: the scale of every random angle. In
// single precision it is 6.2831855, twice the float nearest pi.
template <class Real>
inline constexpr Real full_turn = static_cast<Real>(2.0 * std::numbers::pi);
static_assert(full_turn<float> == 6.2831855f && full_turn<float> == 3.1415927f + 3.1415927f);

// Two-argument arc tangent of y over x (note the order), with the origin,
// negative zeros included, giving 0.
template <class Real>
Real fatan(const Real& y, const Real& x);

// Spherical triple of a vector: r[0] its length, r[1] the cosine of its
// polar angle, r[2] its azimuth. The zero vector points along +z.
template <class Real>
void ctos(const Point3T<Real>& x, std::array<Real, 3>& r);

// Turns x in place. idir = 0 applies Rz(-gamma) Ry(-beta) Rz(-alpha), which
// carries the direction (polar beta, azimuth alpha) onto +z; any other idir
// applies the transpose, Rz(alpha) Ry(beta) Rz(gamma).
template <class Real>
void rotate(const std::int32_t& idir, const Real& alpha, const Real& beta, const Real& gamma,
            Point3T<Real>& x);

// The matrix of rotate for given angles, its entries formed once in double
// from the sines and cosines of Real, exactly as rotate forms them; turn
// applies it with rotate's rounding. Many vectors turned by the same angles
// cost one set of sines and cosines.
struct Rotation {
  double m[3][3];
};
template <class Real>
Rotation rotation(std::int32_t idir, Real alpha, Real beta, Real gamma);
template <class Real>
void turn(const Rotation& r, Point3T<Real>& x);

}  // namespace aggregate::detail
