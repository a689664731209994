#pragma once

// A cluster of cluster-cluster growth in a box (dlca, rlca): rigid, it
// moves by translation only. Its monomer centres are kept in a frame of its
// own, `local`, placed at `position` in the box; they never change but when
// the cluster absorbs another, whose centres are then moved into this
// frame. Searches of contacts and distances take points of this frame.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/point3.h"
#include "growth/cell_table.h"
#include "growth/distance_levels.h"

namespace aggregate::detail::growth {

class RigidCluster {
 public:
  // A single monomer at `position`, its centre the origin of the frame.
  explicit RigidCluster(const Point3D& position);

  std::int32_t size() const { return static_cast<std::int32_t>(local_.size()); }
  std::span<const Point3D> local() const { return local_; }
  Point3D position;  // of the frame in the box, each coordinate in [0, side)
  // Centre of mass, in the frame, and the largest distance of a centre
  // from it.
  const Point3D& centre() const { return centre_; }
  double radius() const { return radius_; }
  // Diffusion coefficient: 1 / Rg, with Rg the radius of gyration of the
  // cluster's solid spheres, Rg^2 = Rg_centres^2 + 3/5 (monomer radii).
  double diffusion() const { return diffusion_; }

  // Adds the centres of another cluster, given in this frame.
  void absorb(std::span<const Point3D> centres);

  // A lower bound on the distance from q (this frame) to the nearest
  // centre, exact when below DistanceLevels::finest (4).
  double clearance(const Point3D& q) const;
  // How far a monomer at q (this frame) can move along the unit vector u,
  // up to `length` (at most 2), before it touches a centre: the distance of
  // first contact, or `never` when the whole step is free.
  double first_contact(const Point3D& q, const Point3D& u, double length) const;

 private:
  // Clusters up to this size are searched centre by centre, without cells.
  static constexpr std::int32_t small = 16;
  void index(std::int32_t i);
  void measure();
  template <class Visit>
  void visit_near(const Point3D& q, double reach, Visit&& visit) const;

  // Above `small`: cells of width 4, each the head of a chain of centres
  // through `next`, and the distance levels.
  struct Index {
    CellTable cells;
    std::vector<std::int32_t> next;
    DistanceLevels levels;
  };

  std::vector<Point3D> local_;
  Point3D centre_{0.0, 0.0, 0.0};
  double radius_ = 0.0;
  double diffusion_ = 0.0;
  std::unique_ptr<Index> index_;
};

}  // namespace aggregate::detail::growth
