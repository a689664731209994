#include "geometry/angles.h"

#include <cmath>

float fatan(const float& y, const float& x) {
  if (x == 0.0f && y == 0.0f) return 0.0f;
  return std::atan2(y, x);
}

void ctos(const Point3& x, std::array<float, 3>& r) {
  const double x1 = x.x, x2 = x.y, x3 = x.z;
  r[0] = static_cast<float>(std::sqrt(x1 * x1 + x2 * x2 + x3 * x3));
  if (r[0] == 0.0f) {
    r[1] = 1.0f;
    r[2] = 0.0f;
    return;
  }
  r[1] = static_cast<float>(x3 / static_cast<double>(r[0]));
  r[2] = fatan(x.y, x.x);
}

Rotation rotation(std::int32_t idir, float alpha, float beta, float gamma) {
  const double sa = std::sin(alpha), ca = std::cos(alpha);
  const double sb = std::sin(beta), cb = std::cos(beta);
  const double sg = std::sin(gamma), cg = std::cos(gamma);
  if (idir == 0) {
    return {{{ca * cb * cg - sa * sg, sa * cb * cg + ca * sg, -sb * cg},
             {-sa * cg - ca * cb * sg, ca * cg - sa * cb * sg, sb * sg},
             {ca * sb, sa * sb, cb}}};
  }
  return {{{ca * cb * cg - sa * sg, -(ca * cb * sg + sa * cg), ca * sb},
           {sa * cb * cg + ca * sg, ca * cg - sa * cb * sg, sa * sb},
           {-sb * cg, sb * sg, cb}}};
}

void turn(const Rotation& r, Point3& x) {
  // Each component is one expression in double over the unchanged input,
  // rounded once; all three are formed before any is stored.
  const double x1 = x.x, x2 = x.y, x3 = x.z;
  const Point3 xt{static_cast<float>(r.m[0][0] * x1 + r.m[0][1] * x2 + r.m[0][2] * x3),
                  static_cast<float>(r.m[1][0] * x1 + r.m[1][1] * x2 + r.m[1][2] * x3),
                  static_cast<float>(r.m[2][0] * x1 + r.m[2][1] * x2 + r.m[2][2] * x3)};
  x = xt;
}

void rotate(const std::int32_t& idir, const float& alpha, const float& beta, const float& gamma,
            Point3& x) {
  turn(rotation(idir, alpha, beta, gamma), x);
}
