/*
 * Turns vectors into spherical triples and rotates them by three angles. rotation builds a matrix
 * in double from sines and cosines taken in Real, turn applies it to one point, and rotate chains
 * the two for a single vector. No state is kept between calls.
 */
#include "geometry/angles.h"

#include <cmath>

namespace aggregate::detail {

// The library functions of Real: the single-precision ones for float.

template <class Real>
Real fatan(const Real& y, const Real& x) {
  // Negative zeros compare equal to zero and return here too, where std::atan2(0, -0.0) would give
  // pi.
  if (x == Real(0) && y == Real(0)) return Real(0);
  return std::atan2(y, x);
}

template <class Real>
void ctos(const Point3T<Real>& x, std::array<Real, 3>& r) {
  const double x1 = x.x, x2 = x.y, x3 = x.z;
  r[0] = static_cast<Real>(std::sqrt(x1 * x1 + x2 * x2 + x3 * x3));
  // The test also catches tiny double vectors: components near 1e-200 have squares that underflow
  // to 0, and dividing by that length would give no cosine.
  if (r[0] == Real(0)) {
    r[1] = Real(1);
    r[2] = Real(0);
    return;
  }
  r[1] = static_cast<Real>(x3 / static_cast<double>(r[0]));
  r[2] = fatan(x.y, x.x);
}

template <class Real>
Rotation rotation(std::int32_t idir, Real alpha, Real beta, Real gamma) {
  // The type of the angle picks the overload, so float angles give single-precision sines that are
  // then widened; taking them in double would change the matrix.
  const double sa = std::sin(alpha), ca = std::cos(alpha);
  const double sb = std::sin(beta), cb = std::cos(beta);
  const double sg = std::sin(gamma), cg = std::cos(gamma);
  // With beta = pi/2 and the other angles 0, this matrix takes (1, 0, 0) to (0, 0, 1) up to
  // rounding, and the one below takes it back.
  if (idir == 0) {
    return {{{ca * cb * cg - sa * sg, sa * cb * cg + ca * sg, -sb * cg},
             {-sa * cg - ca * cb * sg, ca * cg - sa * cb * sg, sb * sg},
             {ca * sb, sa * sb, cb}}};
  }
  return {{{ca * cb * cg - sa * sg, -(ca * cb * sg + sa * cg), ca * sb},
           {sa * cb * cg + ca * sg, ca * cg - sa * cb * sg, sa * sb},
           {-sb * cg, sb * sg, cb}}};
}

template <class Real>
void turn(const Rotation& r, Point3T<Real>& x) {
  // Each component is one expression in double over the unchanged input,
  // rounded once to Real; all three are formed before any is stored.
  const double x1 = x.x, x2 = x.y, x3 = x.z;
  const Point3T<Real> xt{static_cast<Real>(r.m[0][0] * x1 + r.m[0][1] * x2 + r.m[0][2] * x3),
                         static_cast<Real>(r.m[1][0] * x1 + r.m[1][1] * x2 + r.m[1][2] * x3),
                         static_cast<Real>(r.m[2][0] * x1 + r.m[2][1] * x2 + r.m[2][2] * x3)};
  x = xt;
}

template <class Real>
void rotate(const std::int32_t& idir, const Real& alpha, const Real& beta, const Real& gamma,
            Point3T<Real>& x) {
  turn(rotation(idir, alpha, beta, gamma), x);
}

#define AGGREGATE_ANGLES(Real)                                                          \
  template Real fatan<Real>(const Real&, const Real&);                                 \
  template void ctos<Real>(const Point3T<Real>&, std::array<Real, 3>&);                 \
  template Rotation rotation<Real>(std::int32_t, Real, Real, Real);                     \
  template void turn<Real>(const Rotation&, Point3T<Real>&);                            \
  template void rotate<Real>(const std::int32_t&, const Real&, const Real&, const Real&, \
                             Point3T<Real>&);
// The template bodies are visible only here, so a further Real needs its own line.
AGGREGATE_ANGLES(float)
AGGREGATE_ANGLES(double)
#undef AGGREGATE_ANGLES

}  // namespace aggregate::detail
