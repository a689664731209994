// The frame that a cell grid follows while its cluster is recentred: after
// every recentring (each centre moved by the same float shift, each
// coordinate rounded) and grid_follow_shift, every filed centre lies within
// the drift bound of the cell it was filed under, so that the queries,
// widened by the bound, still visit it. Clusters near the origin and far
// from it, where each rounding moves a centre more.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/cell_grid.h"

namespace {

// The cell of a key, as cell_key formed it.
std::array<std::int64_t, 3> cell_of_key(std::int64_t key) {
  constexpr std::int64_t span = 2 * CellGrid::cell_limit + 1;
  const std::int64_t z = key % span;
  const std::int64_t y = (key / span) % span;
  const std::int64_t x = key / span / span;
  return {x - CellGrid::cell_limit, y - CellGrid::cell_limit, z - CellGrid::cell_limit};
}

// The largest distance, on any axis and in units of the drift bound, by
// which a filed centre's absolute position has left its cell; at most 1
// when the bound holds. Every centre must be filed exactly once.
double worst_escape(const CellGrid& g, const std::vector<Point3>& points) {
  std::vector<int> filed(points.size(), 0);
  double worst = 0.0;
  for (std::uint32_t s = 0; s <= g.mask; ++s) {
    if (g.key[s] == CellGrid::empty) continue;
    const auto cell = cell_of_key(g.key[s]);
    for (std::int32_t i = g.head[s]; i >= 0; i = g.next[i]) {
      ++filed[static_cast<std::size_t>(i)];
      const Point3& p = points[static_cast<std::size_t>(i)];
      const double a[3] = {p.x + g.ox, p.y + g.oy, p.z + g.oz};
      for (int k = 0; k < 3; ++k) {
        const double lo = static_cast<double>(cell[k]) * CellGrid::width;
        const double hi = lo + CellGrid::width;
        const double out = std::max(lo - a[k], a[k] - hi);
        if (out > 0.0) worst = std::max(worst, g.drift > 0.0 ? out / g.drift : INFINITY);
      }
    }
  }
  for (int f : filed) EXPECT_EQ(f, 1);
  return worst;
}

TEST(CellGrid, RecentredCentresStayWithinTheDriftBoundOfTheirCells) {
  const auto g = std::make_unique<CellGrid>();
  std::mt19937 rng(77);
  struct Row {
    double far;  // distance of the cluster from the origin
    int rounds;  // recentrings
  };
  const Row rows[] = {{0.0, 3000}, {40.0, 3000}, {3000.0, 3000}, {6.0e4, 2000}, {2.0e5, 1500}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "cluster " << row.far << " from the origin");
    // A cloud of centres about the point (far, -far, far / 2).
    std::vector<Point3> points;
    std::normal_distribution<double> spread(0.0, 20.0);
    for (int i = 0; i < 600; ++i) {
      points.push_back(Point3{static_cast<float>(row.far + spread(rng)),
                              static_cast<float>(-row.far + spread(rng)),
                              static_cast<float>(row.far / 2 + spread(rng))});
    }
    grid_build(*g, points, static_cast<std::int32_t>(points.size()));
    std::uniform_real_distribution<double> step(-0.6, 0.6);
    int followed = 0, refiled = 0;
    double worst = 0.0;
    for (int round = 0; round < row.rounds; ++round) {
      // A small shift, as a recentring after one new monomer makes, with a
      // drift that averages out over the rounds.
      const Point3 s{static_cast<float>(step(rng)), static_cast<float>(step(rng)),
                     static_cast<float>(step(rng))};
      float extent = 0.0f;
      for (Point3& p : points) {
        p = Point3{p.x - s.x, p.y - s.y, p.z - s.z};
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
      }
      if (grid_follow_shift(*g, s, extent + 1.0f)) {
        ++followed;
      } else {
        grid_build(*g, points, static_cast<std::int32_t>(points.size()));
        ++refiled;
      }
      worst = std::max(worst, worst_escape(*g, points));
      ASSERT_LE(worst, 1.0) << "round " << round << ", drift bound " << g->drift;
    }
    EXPECT_GT(followed, 0);
    // The bound grows past the limit within the rounds from a few thousand
    // radii out; farther out the roundings are large enough that centres
    // certainly leave their cells, within the bound.
    if (row.far >= 3000.0) {
      EXPECT_GT(refiled, 0);
    }
    if (row.far >= 6.0e4) {
      EXPECT_GT(worst, 0.0);
    }
  }
}

}  // namespace
