#pragma once

// A bounding-volume tree over spheres for the distance from any point of
// space to the nearest sphere surface, min_i (|x - c_i| - r_i) (negative
// inside a sphere): what a walk on spheres asks at every step.
//
// The spheres are split at the median of the widest extent of their
// centres down to leaves of at most leaf_size; every node keeps the box of
// its centres and its largest radius, so that |x - box| - r_max bounds
// from below the distance to any of its spheres.
//
// Most questions of a walk come from near a surface, next to the sphere
// that was nearest at the step before. If x lies within `near` of the
// surface of sphere i, the nearest surface is at most that far, and any
// sphere j that holds it has |c_i - c_j| <= r_i + r_j + 2 near: such
// questions are answered from i's list of those neighbours alone, without
// the tree. Farther out, a jump needs no exact distance, only one within
// which no surface lies: first the bound of a free-space grid
// (free_space.h), where it reaches `near`; else the tree, which leaves out
// every node that cannot come nearer than the best found divided by 1 +
// slack.

#include <cstdint>
#include <vector>

#include "analysis/free_space.h"
#include "analysis/spheres.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

class SphereTree {
 public:
  // The free-space grid covers the cube of half width `reach` about
  // `centre` (the launch sphere's), built on up to `threads` threads.
  SphereTree(const Spheres& spheres, const Vec3& centre, double reach, int threads);

  // A distance rho from x within which no sphere surface lies: the
  // distance to the nearest surface itself (and in `nearest` that sphere)
  // whenever it is at most near / (1 + slack); beyond, rho may be less
  // than the true distance (a bound of the grid, or the tree's best
  // divided by 1 + slack), but never below near / (1 + slack), which is
  // all that a walk's next jump needs. `nearest` on entry may name a
  // sphere to try first (the previous answer of a walk: close to the
  // next), or be -1.
  double distance(const Vec3& x, std::int32_t& nearest) const;

  static constexpr double near = 2.0;  // monomer radii
  static constexpr double slack = 0.25;

 private:
  static constexpr std::int32_t leaf_size = 8;
  struct Node {
    float low[3], high[3];  // box of the centres, rounded outward
    float r_max;
    std::int32_t begin, end;  // range of spheres_ (leaves); children otherwise
    std::int32_t left = -1, right = -1;
  };
  struct Sphere {
    double x, y, z, r;
    std::int32_t index;
  };
  std::int32_t build(std::int32_t begin, std::int32_t end);
  void list_neighbours(const Spheres& spheres);
  double tree_distance(const Vec3& x, std::int32_t& nearest, double best) const;
  double neighbour_distance(const Vec3& x, std::int32_t& nearest) const;
  double box_distance2(const Node& node, const Vec3& x) const;  // squared, from x to the box

  std::vector<Sphere> spheres_;  // in the order of the leaves
  std::vector<std::int32_t> slot_;  // position in spheres_ of each sphere
  std::vector<Node> nodes_;
  // Neighbours of sphere i (itself included), by their index in the input:
  // neighbours_[first_[i] .. first_[i + 1]).
  std::vector<std::int32_t> first_, neighbours_;
  std::vector<double> xyzr_;  // x, y, z, r of each sphere, by input index
  FreeSpaceGrid free_;
};

}  // namespace aggregate::detail::analysis
