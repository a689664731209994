#pragma once

// The periodic cubic box of cluster-cluster growth, [0, side)^3.

#include <cmath>

#include "geometry/point3.h"

namespace aggregate::detail::growth {

struct PeriodicBox {
  double side;

  // The coordinate brought into [0, side).
  double wrap(double x) const {
    const double w = x - side * std::floor(x / side);
    return w < side ? w : 0.0;
  }
  Point3D wrap(const Point3D& p) const { return {wrap(p.x), wrap(p.y), wrap(p.z)}; }

  // The nearest image of a difference, each coordinate in [-side/2, side/2].
  double nearest(double d) const { return d - side * std::round(d / side); }
  Point3D nearest(const Point3D& d) const { return {nearest(d.x), nearest(d.y), nearest(d.z)}; }
};

}  // namespace aggregate::detail::growth
