// The frame that a cell grid follows while its cluster is recentred: after
// every recentring (each centre moved by the same shift, each coordinate
// rounded to the working precision) and grid_follow_shift, every filed
// centre lies within the drift bound of the cell it was filed under, so
// that the queries, widened by the bound, still visit it. Clusters near the
// origin and far from it, where each rounding moves a centre more, in float
// and in double.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/cell_grid.h"

using namespace aggregate::detail;

namespace {

template <class Real>
class CellGridFrame : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(CellGridFrame, Precisions);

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
template <class Real>
double worst_escape(const CellGrid& g, const std::vector<Point3T<Real>>& points) {
  std::vector<int> filed(points.size(), 0);
  double worst = 0.0;
  for (std::uint32_t s = 0; s <= g.mask; ++s) {
    if (g.key[s] == CellGrid::empty) continue;
    const auto cell = cell_of_key(g.key[s]);
    for (std::int32_t i = g.head[s]; i >= 0; i = g.next[i]) {
      ++filed[static_cast<std::size_t>(i)];
      const Point3T<Real>& p = points[static_cast<std::size_t>(i)];
      const double a[3] = {p.x + g.ox, p.y + g.oy, p.z + g.oz};
      for (int k = 0; k < 3; ++k) {
        // The outermost cells take everything beyond them.
        const double lo = cell[k] == -CellGrid::cell_limit
                              ? -INFINITY
                              : static_cast<double>(cell[k]) * g.width;
        const double hi = cell[k] == CellGrid::cell_limit
                              ? INFINITY
                              : static_cast<double>(cell[k] + 1) * g.width;
        const double out = std::max(lo - a[k], a[k] - hi);
        if (out > 0.0) worst = std::max(worst, g.drift > 0.0 ? out / g.drift : INFINITY);
      }
    }
  }
  for (int f : filed) EXPECT_EQ(f, 1);
  return worst;
}

TYPED_TEST(CellGridFrame, RecentredCentresStayWithinTheDriftBoundOfTheirCells) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  constexpr bool single = std::is_same_v<Real, float>;
  const auto g = std::make_unique<CellGrid>();
  std::mt19937 rng(77);
  struct Row {
    double far;  // distance of the cluster from the origin
    int rounds;  // recentrings
    bool jump;   // the first recentring brings the cluster to the origin
  };
  // A cluster brought from far out to the origin keeps a large offset,
  // whose double sums then round more than its small coordinates do. In
  // double the roundings are 2^29 times finer than in float: within the
  // range of the cells they never carry a centre out of its cell.
  const Row rows[] = {{0.0, 3000, false},   {40.0, 3000, false},  {3000.0, 3000, false},
                      {6.0e4, 2000, false}, {2.0e5, 1500, false}, {1.0e6, 2000, true},
                      {3.0e9, 1000, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "cluster " << row.far << " from the origin"
                                    << (row.jump ? ", brought to it" : ""));
    // A cloud of centres about the point (far, -far, far / 2).
    std::vector<P> points;
    std::normal_distribution<double> spread(0.0, 20.0);
    for (int i = 0; i < 600; ++i) {
      points.push_back(P{static_cast<Real>(row.far + spread(rng)),
                         static_cast<Real>(-row.far + spread(rng)),
                         static_cast<Real>(row.far / 2 + spread(rng))});
    }
    // Where each centre was filed, in the absolute frame.
    std::vector<std::array<double, 3>> filed;
    const auto file_all = [&] {
      grid_build<Real>(*g, points, static_cast<std::int32_t>(points.size()));
      filed.clear();
      for (const P& p : points) filed.push_back({p.x + g->ox, p.y + g->oy, p.z + g->oz});
    };
    file_all();
    std::uniform_real_distribution<double> step(-0.6, 0.6);
    int followed = 0, refiled = 0;
    double worst = 0.0, moved = 0.0;
    for (int round = 0; round < row.rounds; ++round) {
      // A small shift, as a recentring after one new monomer makes, with a
      // drift that averages out over the rounds.
      P s{static_cast<Real>(step(rng)), static_cast<Real>(step(rng)), static_cast<Real>(step(rng))};
      if (row.jump && round == 0) {
        s = P{static_cast<Real>(row.far), static_cast<Real>(-row.far),
              static_cast<Real>(row.far / 2)};
      }
      Real extent = Real(0);
      for (P& p : points) {
        p = P{p.x - s.x, p.y - s.y, p.z - s.z};
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
      }
      if (grid_follow_shift(*g, s, extent + Real(1))) {
        ++followed;
      } else {
        file_all();
        ++refiled;
      }
      // How far a centre's absolute position has moved since it was filed,
      // against the bound; and how far it has left its cell.
      for (std::size_t i = 0; i < points.size(); ++i) {
        const double now[3] = {points[i].x + g->ox, points[i].y + g->oy, points[i].z + g->oz};
        for (int k = 0; k < 3; ++k) {
          const double d = std::fabs(now[k] - filed[i][k]);
          moved = std::max(moved, d);
          ASSERT_LE(d, g->drift) << "round " << round << ", centre " << i;
        }
      }
      worst = std::max(worst, worst_escape(*g, points));
      ASSERT_LE(worst, 1.0) << "round " << round << ", drift bound " << g->drift;
    }
    EXPECT_GT(followed, 0);
    // The roundings really moved the centres.
    EXPECT_GT(moved, 0.0);
    // In float the bound grows past the limit within the rounds from a few
    // thousand radii out; farther out the roundings are large enough that
    // centres certainly leave their cells, within the bound.
    if (single && !row.jump && row.far >= 3000.0) {
      EXPECT_GT(refiled, 0);
    }
    if (single && !row.jump && row.far >= 6.0e4) {
      EXPECT_GT(worst, 0.0);
    }
  }
}

}  // namespace
