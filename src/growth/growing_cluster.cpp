/*
 * Keeps the centres in three structures that must stay in step: the point array, a cell grid of
 * indices into it, and the distance levels. add() updates them together with the extent, and the
 * two searches only read them. clearance() tries the cheap bounds first and turns to the grid when
 * they fall below 4.
 */
#include "growth/growing_cluster.h"

#include <algorithm>
#include <cmath>

#include "growth/contact.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

GrowingCluster::GrowingCluster(std::int32_t capacity) : grid_(std::make_unique<CellGrid>()) {
  points_.reserve(static_cast<std::size_t>(capacity));
  grid_clear(*grid_, capacity);
  add({0.0, 0.0, 0.0});
}

void GrowingCluster::add(const Point3D& p) {
  points_.push_back(p);
  // The grid stores an index, so the point must already be in the array.
  grid_insert<double>(*grid_, points_, static_cast<std::int32_t>(points_.size()) - 1);
  levels_.insert(p);
  extent_ = std::max(extent_, norm(p));
}

double GrowingCluster::clearance(const Point3D& q) const {
  const double bound = std::max(norm(q) - extent_, levels_.lower_bound(q));
  if (bound >= DistanceLevels::finest) return bound;
  // Every centre within 4 of q lies in the cells the visit meets.
  double nearest2 = DistanceLevels::finest * DistanceLevels::finest;
  grid_visit(*grid_, q, DistanceLevels::finest, [&](std::int32_t i) {
    nearest2 = std::min(nearest2, norm2(points_[i] - q));
    return true;
  });
  // With no centre within 4, nearest2 keeps its starting 16 and the result is 4, still a lower
  // bound.
  return std::max(bound, std::sqrt(nearest2));
}

double GrowingCluster::first_contact(const Point3D& p, const Point3D& u, double length) const {
  // A centre that the step can touch lies within 2 + length of p.
  double first = never;
  grid_visit(*grid_, p, 2.0 + length, [&](std::int32_t i) {
    first = std::min(first, contact_distance(p, u, points_[i]));
    return true;
  });
  // Visited cells can also hold centres that are touched only beyond the step.
  return first <= length ? first : never;
}

}  // namespace aggregate::detail::growth
