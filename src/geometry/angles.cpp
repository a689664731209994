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

void rotate(const std::int32_t& idir, const float& alpha, const float& beta, const float& gamma,
            Point3& x) {
  const double sa = std::sin(alpha), ca = std::cos(alpha);
  const double sb = std::sin(beta), cb = std::cos(beta);
  const double sg = std::sin(gamma), cg = std::cos(gamma);
  const double x1 = x.x, x2 = x.y, x3 = x.z;
  // Each component is one expression in double over the unchanged input,
  // rounded once; all three are formed before any is stored.
  Point3 xt;
  if (idir == 0) {
    xt.x = static_cast<float>((ca * cb * cg - sa * sg) * x1 + (sa * cb * cg + ca * sg) * x2 +
                              (-sb * cg) * x3);
    xt.y = static_cast<float>((-sa * cg - ca * cb * sg) * x1 + (ca * cg - sa * cb * sg) * x2 +
                              (sb * sg) * x3);
    xt.z = static_cast<float>((ca * sb) * x1 + (sa * sb) * x2 + cb * x3);
  } else {
    xt.x = static_cast<float>((ca * cb * cg - sa * sg) * x1 + (-(ca * cb * sg + sa * cg)) * x2 +
                              (ca * sb) * x3);
    xt.y = static_cast<float>((sa * cb * cg + ca * sg) * x1 + (ca * cg - sa * cb * sg) * x2 +
                              (sa * sb) * x3);
    xt.z = static_cast<float>((-sb * cg) * x1 + (sb * sg) * x2 + cb * x3);
  }
  x = xt;
}
