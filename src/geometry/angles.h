#pragma once

// Spherical angles and rotations of three-vectors. Angles are in radians;
// the polar angle is measured from +z, the azimuth in the x-y plane from +x
// towards +y.

#include <array>
#include <cstdint>

#include "geometry/point3.h"

// A full turn, 2 pi, in single precision: the scale of every random angle.
inline constexpr float full_turn = 6.2831855f;
static_assert(full_turn == 3.1415927f + 3.1415927f);

// Two-argument arc tangent of y over x (note the order), with the origin,
// negative zeros included, giving 0.
float fatan(const float& y, const float& x);

// Spherical triple of a vector: r[0] its length, r[1] the cosine of its
// polar angle, r[2] its azimuth. The zero vector points along +z.
void ctos(const Point3& x, std::array<float, 3>& r);

// Turns x in place. idir = 0 applies Rz(-gamma) Ry(-beta) Rz(-alpha), which
// carries the direction (polar beta, azimuth alpha) onto +z; any other idir
// applies the transpose, Rz(alpha) Ry(beta) Rz(gamma).
void rotate(const std::int32_t& idir, const float& alpha, const float& beta, const float& gamma,
            Point3& x);

// The matrix of rotate for given angles, its entries formed once in double,
// exactly as rotate forms them; turn applies it with rotate's rounding.
// Many vectors turned by the same angles cost one set of sines and cosines.
struct Rotation {
  double m[3][3];
};
Rotation rotation(std::int32_t idir, float alpha, float beta, float gamma);
void turn(const Rotation& r, Point3& x);
