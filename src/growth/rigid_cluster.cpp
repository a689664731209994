/*
 * Holds a cluster's centres in its own frame and answers distance and contact searches there, so
 * moving the cluster changes only its position. absorb() is the one way to grow: it appends
 * centres, files them in the index once there are more than 16, and measures again. The searches
 * use the measured centre and radius to dismiss far points before they visit single centres.
 */
#include "growth/rigid_cluster.h"

#include <algorithm>
#include <cmath>

#include "growth/contact.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

constexpr double cell_width = 4.0;
constexpr double inverse_cell_width = 1.0 / cell_width;

Cell cell_of(const Point3D& p) {
  return {cell_coordinate(p.x, inverse_cell_width), cell_coordinate(p.y, inverse_cell_width),
          cell_coordinate(p.z, inverse_cell_width)};
}

}  // namespace

RigidCluster::RigidCluster(const Point3D& at) : position(at), local_{Point3D{0.0, 0.0, 0.0}} {
  measure();
}

// The span must not view this cluster's own centres, since inserting may reallocate them.
void RigidCluster::absorb(std::span<const Point3D> centres) {
  const std::int32_t before = size();
  local_.insert(local_.end(), centres.begin(), centres.end());
  if (size() > small) {
    // The first time past `small`, every centre is filed; then the new ones.
    if (!index_) index_ = std::make_unique<Index>();
    // Growing from 10 to 18 files centres 0 to 17; a later growth to 23 files only 18 to 22.
    // Filing one twice would corrupt its chain.
    for (std::int32_t i = before > small ? before : 0; i < size(); ++i) index(i);
  }
  measure();
}

// Puts centre i at the front of its cell's chain; a new cell starts from -1, which ends the chain.
void RigidCluster::index(std::int32_t i) {
  const Point3D& p = local_[static_cast<std::size_t>(i)];
  index_->next.resize(local_.size());
  std::int32_t& head = index_->cells.insert(CellTable::key(cell_of(p)), -1);
  index_->next[static_cast<std::size_t>(i)] = head;
  head = i;
  index_->levels.insert(p);
}

// Recomputed from all centres, as absorbing shifts the centre of mass and with it every distance.
void RigidCluster::measure() {
  Point3D sum{0.0, 0.0, 0.0};
  for (const Point3D& p : local_) sum = sum + p;
  centre_ = sum * (1.0 / static_cast<double>(local_.size()));
  double r2 = 0.0, spread = 0.0;
  for (const Point3D& p : local_) {
    const double d2 = norm2(p - centre_);
    r2 = std::max(r2, d2);
    spread += d2;
  }
  radius_ = std::sqrt(r2);
  // The 0.6 keeps a single monomer finite, at 1 / sqrt(0.6) = 1.29; a touching pair has a mean
  // square distance of 1 and gets 1 / sqrt(1.6) = 0.79.
  diffusion_ = 1.0 / std::sqrt(spread / static_cast<double>(local_.size()) + 0.6);
}

template <class Visit>
void RigidCluster::visit_near(const Point3D& q, double reach, Visit&& visit) const {
  // Up to this size index_ is still null and must not be read.
  if (size() <= small) {
    for (const Point3D& p : local_) visit(p);
    return;
  }
  // The cells cover the cube around q, so centres beyond reach are visited too and callers must
  // filter by distance.
  const Cell lo = cell_of({q.x - reach, q.y - reach, q.z - reach});
  const Cell hi = cell_of({q.x + reach, q.y + reach, q.z + reach});
  for (std::int64_t i = lo.i; i <= hi.i; ++i) {
    for (std::int64_t j = lo.j; j <= hi.j; ++j) {
      for (std::int64_t k = lo.k; k <= hi.k; ++k) {
        const std::int32_t* head = index_->cells.find(CellTable::key({i, j, k}));
        if (head == nullptr) continue;
        for (std::int32_t m = *head; m >= 0; m = index_->next[static_cast<std::size_t>(m)]) {
          visit(local_[static_cast<std::size_t>(m)]);
        }
      }
    }
  }
}

double RigidCluster::clearance(const Point3D& q) const {
  // No centre is farther than radius_ from centre_, so this never exceeds the true distance; it is
  // negative when q lies inside that sphere.
  double bound = norm(q - centre_) - radius_;
  if (size() > small) bound = std::max(bound, index_->levels.lower_bound(q));
  if (bound >= DistanceLevels::finest) return bound;
  double nearest2 = DistanceLevels::finest * DistanceLevels::finest;
  visit_near(q, DistanceLevels::finest,
             [&](const Point3D& p) { nearest2 = std::min(nearest2, norm2(p - q)); });
  return std::max(bound, std::sqrt(nearest2));
}

double RigidCluster::first_contact(const Point3D& q, const Point3D& u, double length) const {
  // Contact happens at distance 2, so a step shorter than the remaining gap cannot touch and the
  // visit is skipped.
  if (norm(q - centre_) - radius_ - 2.0 > length) return never;
  double first = never;
  visit_near(q, 2.0 + length,
             [&](const Point3D& p) { first = std::min(first, contact_distance(q, u, p)); });
  return first <= length ? first : never;
}

}  // namespace aggregate::detail::growth
