#pragma once

// A static k-d tree over a set of centres for exact nearest-neighbour
// queries at any distance: the few monomers that have no neighbour within
// reach of the cell grid (stray monomers, far pieces) are resolved here.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

class KdTree {
 public:
  explicit KdTree(std::span<const Vec3> centres);

  // Squared distance from centre i to the nearest other centre; +inf when
  // there is no other centre.
  double nearest2(std::int32_t i) const;

 private:
  struct Node {
    std::int32_t begin, end;    // range of order_
    std::int32_t left = -1, right = -1;
    int axis = 0;
    double split = 0;           // coordinate of the median along axis
  };
  std::int32_t build(std::int32_t begin, std::int32_t end);
  void search(std::int32_t node, std::int32_t i, double& best) const;

  std::span<const Vec3> centres_;
  std::vector<std::int32_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace aggregate::detail::analysis
