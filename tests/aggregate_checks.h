#pragma once

// Geometric checks of an aggregate of unit-radius monomers.

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/point3.h"

namespace aggregate::detail {

namespace aggregate_checks {

struct Shape {
  double cx = 0, cy = 0, cz = 0;  // centroid
  double rg = 0;                  // radius of gyration about the centroid
  double extent = 0;              // largest distance of a centre from the centroid
  double min_distance = 0;        // smallest centre distance of any pair
  bool contacts_connected = false;  // the touching pairs link every monomer
};

// Two monomers touch when their centre distance is within the tolerance of
// 2. A monomer placed in single precision at distance r from the centre
// has its contact cosine formed from squares of size r^2, so its contact
// error grows like r^2 2^-24: the tolerance is base + 2 extent^2 2^-24.
Shape shape_of(std::span<const Point3> p, double base_tolerance);

// The law's radius of gyration for n monomers: 2 (n/kf)^(1/Df).
double law_rg(std::int32_t n, double kf, double df);

}  // namespace aggregate_checks

}  // namespace aggregate::detail
