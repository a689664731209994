#pragma once

// The one cluster of particle-cluster growth (bpca, dla): monomer centres
// added one at a time about the first, at the origin, with the searches a
// new monomer's path needs. The geometry's cell grid finds the centres
// near a point; the distance levels bound the distance to all of them from
// afar.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "growth/distance_levels.h"

namespace aggregate::detail::growth {

class GrowingCluster {
 public:
  // Room for up to `capacity` (at most npd) centres; the first is the
  // origin.
  explicit GrowingCluster(std::int32_t capacity);

  void add(const Point3D& p);
  std::span<const Point3D> centres() const { return points_; }
  // The largest distance of a centre from the origin.
  double extent() const { return extent_; }

  // A lower bound on the distance from q to the nearest centre, exact when
  // below DistanceLevels::finest (4).
  double clearance(const Point3D& q) const;

  // How far a monomer at p can move along the unit vector u, up to
  // `length`, before it touches a centre: the distance of first contact, or
  // `never` when the whole step is free.
  double first_contact(const Point3D& p, const Point3D& u, double length) const;

 private:
  std::vector<Point3D> points_;
  std::unique_ptr<CellGrid> grid_;
  DistanceLevels levels_;
  double extent_ = 0.0;
};

}  // namespace aggregate::detail::growth
