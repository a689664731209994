#include "growth/distance_levels.h"

#include <cmath>

namespace aggregate::detail::growth {

double DistanceLevels::width(int level) { return std::ldexp(finest, level); }

Cell DistanceLevels::cell_at(const Point3D& p, int level) {
  const double inverse = std::ldexp(1.0 / finest, -level);
  return {cell_coordinate(p.x, inverse), cell_coordinate(p.y, inverse),
          cell_coordinate(p.z, inverse)};
}

void DistanceLevels::clear() {
  for (CellTable& t : near_) t.clear();
}

void DistanceLevels::insert(const Point3D& p) {
  constexpr std::int32_t only_near = 1, occupied = 2;
  for (int level = 0; level < levels; ++level) {
    const Cell c = cell_at(p, level);
    CellTable& table = near_[level];
    std::int32_t& own = table.insert(CellTable::key(c), only_near);
    // An occupied cell has its neighbours marked, and its coarser cells,
    // which hold it, are occupied too.
    if (own == occupied) return;
    own = occupied;  // before the insertions below, which may move the table
    for (std::int64_t di = -1; di <= 1; ++di) {
      for (std::int64_t dj = -1; dj <= 1; ++dj) {
        for (std::int64_t dk = -1; dk <= 1; ++dk) {
          table.insert(CellTable::key({c.i + di, c.j + dj, c.k + dk}), only_near);
        }
      }
    }
  }
}

bool DistanceLevels::near(const Point3D& q, int level) const {
  return near_[level].contains(CellTable::key(cell_at(q, level)));
}

double DistanceLevels::lower_bound(const Point3D& q) const {
  if (near(q, 0)) return 0.0;
  // Not near at level lo; near at level hi (or hi past the last level).
  int lo = 0, hi = levels;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (near(q, mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return width(lo);
}

}  // namespace aggregate::detail::growth
