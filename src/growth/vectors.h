#pragma once

// Arithmetic of centres and directions in double precision, for the growth
// models: the centre type of the geometry (Point3D, whose sum it defines)
// with the differences, scalings and products that the models need. Every
// operation is the plain IEEE one, coordinate by coordinate, in the order
// x, y, z.

#include <cmath>

#include "geometry/point3.h"

namespace aggregate::detail::growth {

inline Point3D operator-(const Point3D& a, const Point3D& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Point3D operator-(const Point3D& a) { return {-a.x, -a.y, -a.z}; }
inline Point3D operator*(const Point3D& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Point3D operator*(double s, const Point3D& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm2(const Point3D& a) { return dot(a, a); }
inline double norm(const Point3D& a) { return std::sqrt(norm2(a)); }
inline Point3D cross(const Point3D& a, const Point3D& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Two unit vectors that make a right-handed orthonormal frame (e1, e2, d)
// with the unit vector d: e1 is perpendicular to d and to the axis along
// which d has its smallest component.
struct Frame {
  Point3D e1, e2, d;
};
inline Frame frame_about(const Point3D& d) {
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  const Point3D axis = ax <= ay && ax <= az ? Point3D{1, 0, 0}
                       : ay <= az           ? Point3D{0, 1, 0}
                                            : Point3D{0, 0, 1};
  Point3D e1 = cross(d, axis);
  e1 = e1 * (1.0 / norm(e1));
  return {e1, cross(d, e1), d};
}

}  // namespace aggregate::detail::growth
