#pragma once

// A lower bound on the distance from any point to the nearest of a set of
// monomer centres, from a hierarchy of occupied cells: level j has cubic
// cells of width w_j = 4 * 2^j, and marks every cell that has an occupied
// cell among itself and its 26 neighbours ("near" cells). A point whose
// cell at level j is not near has no centre within the 3 x 3 x 3 block of
// cells around it, so none closer than w_j. The levels nest (a cell of
// level j lies inside one of level j + 1), so a point that is not near at
// one level is not near at any finer one, and the coarsest such level is
// found by bisection: a few look-ups give a bound within a factor of about
// 7 of the true distance, which is what the adaptive steps of the walks
// and the marches of straight lines need.

#include <array>
#include <cstdint>

#include "geometry/point3.h"
#include "growth/cell_table.h"

namespace aggregate::detail::growth {

class DistanceLevels {
 public:
  static constexpr int levels = 11;      // widths 4 to 4096
  static constexpr double finest = 4.0;  // width of level 0

  void clear();
  void insert(const Point3D& p);
  // 0 when the point is near at level 0 (a centre may be closer than 4),
  // otherwise the width of the coarsest level at which it is not near.
  double lower_bound(const Point3D& q) const;

 private:
  static double width(int level);
  static Cell cell_at(const Point3D& p, int level);
  bool near(const Point3D& q, int level) const;

  // Per level: the near cells, valued 2 when occupied, 1 when only next to
  // an occupied one.
  std::array<CellTable, levels> near_;
};

}  // namespace aggregate::detail::growth
