#pragma once

// Where a Brownian walker outside a sphere first comes back to it.

#include "geometry/point3.h"
#include "random/ran3.h"

namespace aggregate::detail::growth {

// A walker at q, r = |q| > a, meets the sphere of radius a about the origin
// with probability a / r, at a point y of density proportional to
// |q - y|^-3 (the exterior Poisson kernel); otherwise it escapes, and a
// uniform point of the sphere is returned (where the next walker from
// infinity arrives). Given a return, s = |q - y| has 1/s uniform between
// 1/(r + a) and 1/(r - a), and y lies at a uniform azimuth about q.
Point3D back_to_sphere(const Point3D& q, double r, double a, Ran3State& g);

}  // namespace aggregate::detail::growth
