// The contact searches through the cell grid (and their pair-by-pair
// variants) against the complete closest-pair search, in the way the
// sticking of two clusters uses their answers: where the complete search
// gives a distance of at most the capture distance 4, the same pair and
// the same distance bits; where it gives more, a distance above 4 too; and
// an overlap exactly when the complete search's distance comes out below
// the contact distance 2, i.e. exactly when the trial would be rejected.

#include "geometry/near_pairs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/cell_grid.h"
#include "geometry/finmin.h"
#include "random_clusters.h"

namespace {

using random_clusters::cloud;
using random_clusters::random_direction;
using random_clusters::touching_cluster;
using Points = std::vector<Point3>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

float up(float v) { return std::nextafter(v, inf); }
float down(float v) { return std::nextafter(v, -inf); }

struct Found {
  std::int32_t ic1 = -7, ic2 = -7;  // -7: not written
  float r12 = -1.0f;
};

Point3 placed(const Point3& p, const Point3& shift) {
  return {p.x + shift.x, p.y + shift.y, p.z + shift.z};
}

// The reference: the trial positions formed as the plain sticking forms
// them (each coordinate a float sum) and searched by the complete loop.
Found complete(const Points& first, const Points& second, const Point3& shift) {
  Points trial;
  for (const Point3& p : second) trial.push_back(placed(p, shift));
  Found f;
  finmin(0, static_cast<std::int32_t>(first.size()), first,
         static_cast<std::int32_t>(trial.size()), trial, f.ic1, f.ic2, f.r12);
  return f;
}

// The grid holds npd centres in static-sized tables: one, on the heap.
CellGrid& shared_grid() {
  static const std::unique_ptr<CellGrid> g = std::make_unique<CellGrid>();
  return *g;
}

std::string describe(const Points& first, const Points& second, const Point3& shift) {
  std::ostringstream s;
  s.precision(9);
  auto put = [&](const Points& v) {
    s << "{";
    for (std::size_t k = 0; k < v.size() && k < 12; ++k) {
      s << "(" << v[k].x << "," << v[k].y << "," << v[k].z << ")";
    }
    if (v.size() > 12) s << "... " << v.size() << " centres";
    s << "}";
  };
  s << "first ";
  put(first);
  s << " second ";
  put(second);
  s << " shift (" << shift.x << "," << shift.y << "," << shift.z << ")";
  return s.str();
}

// Compares all four searches with the complete one on the grid g, which
// must hold `first` (in its current frame). Returns whether all agreed.
bool agrees_with_complete(const CellGrid& g, const Points& first, const Points& second,
                          const Point3& shift) {
  const Found ref = complete(first, second, shift);
  Found grid, all;
  finmin_capture(g, first, second, shift, grid.ic1, grid.ic2, grid.r12);
  finmin_capture_all(first, extent(first), second, shift, all.ic1, all.ic2, all.r12);
  bool ok = true;
  for (const auto& [name, f] : {std::pair{"grid capture", grid}, std::pair{"capture_all", all}}) {
    if (ref.r12 <= 4.0f) {
      ok &= f.ic1 == ref.ic1 && f.ic2 == ref.ic2 &&
            std::bit_cast<std::uint32_t>(f.r12) == std::bit_cast<std::uint32_t>(ref.r12);
    } else {
      ok &= f.r12 > 4.0f;
    }
    // No pair found: the indices stay as the caller left them.
    if (f.r12 == 100.0f) ok &= f.ic1 == -7 && f.ic2 == -7;
    EXPECT_TRUE(ok) << name << ": " << f.ic1 << "," << f.ic2 << " r12 " << f.r12
                    << " but the complete search gives " << ref.ic1 << "," << ref.ic2 << " r12 "
                    << ref.r12 << "\n"
                    << describe(first, second, shift);
    if (!ok) return false;
  }
  // The caller accepts a turned placement when r12c >= 2; an overlap is
  // the opposite.
  const bool overlap = !(ref.r12 >= 2.0f);
  const bool by_grid = any_pair_within_contact(g, first, second, shift);
  const bool by_all = any_pair_within_contact_all(first, extent(first), second, shift);
  EXPECT_EQ(by_grid, overlap) << "grid contact, complete r12 " << ref.r12 << "\n"
                              << describe(first, second, shift);
  EXPECT_EQ(by_all, overlap) << "contact_all, complete r12 " << ref.r12 << "\n"
                             << describe(first, second, shift);
  return ok && by_grid == overlap && by_all == overlap;
}

bool agrees_on_fresh_grid(const Points& first, const Points& second, const Point3& shift) {
  CellGrid& g = shared_grid();
  grid_build(g, first, static_cast<std::int32_t>(first.size()));
  return agrees_with_complete(g, first, second, shift);
}

// Where a trial can land: a shift that puts centre b of the second set at
// distance d from centre a of the first, in a random direction.
Point3 shift_to_distance(std::mt19937& rng, const Point3& a, const Point3& b, double d) {
  const Point3 u = random_direction(rng);
  return {static_cast<float>(double{a.x} - b.x + d * u.x),
          static_cast<float>(double{a.y} - b.y + d * u.y),
          static_cast<float>(double{a.z} - b.z + d * u.z)};
}

// What the complete search said in a sweep: a placement within capture
// distance that overlaps, one within capture distance that is free, and
// one beyond it.
struct Outcomes {
  int overlap = 0, touching = 0, beyond = 0;
  void add(const Points& first, const Points& second, const Point3& shift) {
    const float r = complete(first, second, shift).r12;
    if (r < 2.0f) {
      ++overlap;
    } else if (r <= 4.0f) {
      ++touching;
    } else {
      ++beyond;
    }
  }
};

TEST(NearPairs, RandomTouchingClustersPlacedInContactRange) {
  std::mt19937 rng(20240511);
  struct Sizes { int n1, n2, pull1, pull2; };
  const Sizes sizes[] = {{1, 2, 1, 1},     {2, 2, 1, 1},    {3, 5, 1, 4},   {12, 7, 1, 1},
                         {31, 33, 4, 1},   {32, 32, 1, 1},  {60, 2, 8, 1},  {150, 40, 1, 4},
                         {400, 90, 4, 1},  {1000, 12, 1, 8}, {1500, 300, 4, 1}};
  Outcomes seen;
  for (const Sizes& s : sizes) {
    const int trials = s.n1 * s.n2 > 100000 ? 40 : 150;
    for (int rep = 0; rep < 3; ++rep) {
      const Points first = touching_cluster(rng, s.n1, s.pull1);
      const Points second = touching_cluster(rng, s.n2, s.pull2);
      CellGrid& g = shared_grid();
      grid_build(g, first, s.n1);
      std::uniform_int_distribution<int> pick1(0, s.n1 - 1), pick2(0, s.n2 - 1);
      std::uniform_real_distribution<double> dist(0.5, 5.5);
      for (int t = 0; t < trials; ++t) {
        const Point3 shift =
            shift_to_distance(rng, first[pick1(rng)], second[pick2(rng)], dist(rng));
        seen.add(first, second, shift);
        ASSERT_TRUE(agrees_with_complete(g, first, second, shift))
            << "sizes " << s.n1 << "," << s.n2 << " trial " << t;
      }
    }
  }
  // The sweep reached every answer the caller distinguishes.
  EXPECT_GT(seen.overlap, 100);
  EXPECT_GT(seen.touching, 100);
  EXPECT_GT(seen.beyond, 100);
}

TEST(NearPairs, RandomCloudsOfSeveralDensities) {
  std::mt19937 rng(77);
  struct Cloud { int n1, n2; double h1, h2; };
  // From heavily overlapping to sparse.
  const Cloud clouds[] = {{40, 40, 1.5, 1.5},   {300, 20, 6.0, 3.0},   {2000, 5, 15.0, 2.0},
                          {2000, 50, 60.0, 10.0}, {500, 500, 200.0, 200.0}, {5, 3000, 3.0, 40.0}};
  Outcomes seen;
  for (const Cloud& c : clouds) {
    for (int rep = 0; rep < 60; ++rep) {
      const Points first = cloud(rng, c.n1, c.h1);
      const Points second = cloud(rng, c.n2, c.h2);
      std::uniform_real_distribution<double> u(-(c.h1 + c.h2 + 4.0), c.h1 + c.h2 + 4.0);
      const Point3 shift{static_cast<float>(u(rng)), static_cast<float>(u(rng)),
                         static_cast<float>(u(rng))};
      seen.add(first, second, shift);
      ASSERT_TRUE(agrees_on_fresh_grid(first, second, shift)) << "cloud " << c.n1 << " rep " << rep;
    }
  }
  EXPECT_GT(seen.overlap, 20);
  EXPECT_GT(seen.touching, 5);
  EXPECT_GT(seen.beyond, 20);
}

// Number of pairs at the complete search's smallest squared distance.
int pairs_at_minimum(const Points& first, const Points& second, const Point3& shift) {
  float best = 10000.0f;
  int n = 0;
  for (const Point3& a : first) {
    for (const Point3& b : second) {
      const float r = pair_distance2(a, placed(b, shift));
      if (r < best) {
        best = r;
        n = 1;
      } else if (r == best) {
        ++n;
      }
    }
  }
  return n;
}

TEST(NearPairs, TiesGoToTheSmallestFirstIndexThenSecond) {
  struct Case {
    const char* what;
    Points first, second;
    Point3 shift;
  };
  const Point3 p{3.3f, -1.7f, 0.9f};
  std::vector<Case> cases = {
      {"several pairs exactly 2 apart",
       {{50, 50, 50}, {0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}}, {}},
      // Within one cell the chain holds the later centres first.
      {"copies in one cell", {p, p, p, p, p}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {3.3f, -1.7f, 2.9f}},
      {"mirror images about the second centre",
       {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}}, {}},
      {"ties in the second set only", {{0, 0, 0}}, {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, 0, -3}},
       {}},
      // The two tied pairs sit in different cells on either side of a cell
      // boundary (cells are 4.5 wide).
      {"ties across a cell boundary", {{6.5f, 0, 0}, {2.5f, 0, 0}}, {{4.5f, 0, 0}}, {}},
      {"ties at the capture distance", {{9, 9, 5}, {9, 1, 5}, {13, 5, 5}, {5, 5, 5}}, {{9, 5, 5}},
       {}},
  };
  // Random clusters with copies of their own centres added behind them:
  // the closest pair is then tied with its copies.
  std::mt19937 rng(4);
  for (int k = 0; k < 30; ++k) {
    Points first = touching_cluster(rng, 80, 4);
    Points second = touching_cluster(rng, 30, 1);
    std::uniform_int_distribution<int> pick1(0, 79), pick2(0, 29);
    const Point3 pa = first[static_cast<std::size_t>(pick1(rng))];
    const Point3 pb = second[static_cast<std::size_t>(pick2(rng))];
    for (int c = 0; c < 3; ++c) first.push_back(pa);
    second.push_back(pb);
    second.insert(second.begin() + pick2(rng), pb);
    // Half of them overlapping deeply, so that the copied pair is surely
    // the closest; half of them about touching.
    std::uniform_real_distribution<double> d(k % 2 == 0 ? 0.2 : 1.8, k % 2 == 0 ? 0.6 : 4.0);
    cases.push_back({"copied centres in a cluster", first, second,
                     shift_to_distance(rng, pa, pb, d(rng))});
  }
  int tied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (pairs_at_minimum(c.first, c.second, c.shift) >= 2) ++tied;
    EXPECT_TRUE(agrees_on_fresh_grid(c.first, c.second, c.shift));
  }
  // The fixtures hold ties (the random ones whenever the copied pair is
  // the closest).
  EXPECT_GE(tied, 20);
}

TEST(NearPairs, TiesAreBrokenByIndexWhateverTheSearchOrder) {
  // The hand-made fixtures above, with the answer the tie-break gives.
  struct Case {
    Points first, second;
    std::int32_t ic1, ic2;
  };
  const Case cases[] = {
      {{{50, 50, 50}, {0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}}, 2, 1},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, 1, 1},
      {{{7, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, {{3, 0, 0}, {0, 0, 0}}, 2, 2},
      {{{6.5f, 0, 0}, {2.5f, 0, 0}}, {{4.5f, 0, 0}}, 1, 1},
      // (1, 2) and (2, 1) tie: the first set's index decides.
      {{{0, 0, 0}, {10, 0, 0}}, {{12, 0, 0}, {2, 0, 0}}, 1, 2},
      {{{40, 0, 0}, {0, 0, 0}, {10, 0, 0}}, {{0, 0, 3}, {13, 0, 0}, {0, 3, 0}}, 2, 1},
  };
  for (const Case& c : cases) {
    CellGrid& g = shared_grid();
    grid_build(g, c.first, static_cast<std::int32_t>(c.first.size()));
    Found f;
    finmin_capture(g, c.first, c.second, Point3{}, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.ic1, c.ic1);
    EXPECT_EQ(f.ic2, c.ic2);
    Found a;
    finmin_capture_all(c.first, extent(c.first), c.second, Point3{}, a.ic1, a.ic2, a.r12);
    EXPECT_EQ(a.ic1, c.ic1);
    EXPECT_EQ(a.ic2, c.ic2);
  }
}

// A centre near from + sqrt(target) dir whose squared distance from `from`,
// rounded as the search rounds it, is exactly target: two of its
// coordinates are nudged a few units in the last place at a time, and for
// each the third is solved for and tried with its float neighbours (each
// coordinate in turn is the one solved for, the one of finest grain first
// helps where the others are coarse). Sets found to false if there is
// none nearby.
Point3 at_squared_distance(const Point3& from, const Point3& dir, float target, bool& found) {
  const double s = std::sqrt(static_cast<double>(target));
  const float f[3] = {from.x, from.y, from.z};
  const float start[3] = {static_cast<float>(from.x + s * dir.x),
                          static_cast<float>(from.y + s * dir.y),
                          static_cast<float>(from.z + s * dir.z)};
  auto nudge = [](float v, int k) {
    for (; k > 0; --k) v = up(v);
    for (; k < 0; ++k) v = down(v);
    return v;
  };
  found = true;
  for (const int solved : {2, 1, 0}) {
    const int u = solved == 0 ? 1 : 0, v = solved == 2 ? 1 : 2;
    for (int reach = 0; reach <= 16; ++reach) {
      for (int i = -reach; i <= reach; ++i) {
        for (int j = -reach; j <= reach; ++j) {
          if (std::max(std::abs(i), std::abs(j)) != reach) continue;
          float q[3];
          q[u] = nudge(start[u], i);
          q[v] = nudge(start[v], j);
          // The partial sum of the two nudged axes, rounded as the search
          // rounds it, bounds what the solved axis must add.
          const float du = f[u] - q[u], dv = f[v] - q[v];
          const double need = static_cast<double>(target) - (static_cast<double>(du) * du +
                                                             static_cast<double>(dv) * dv);
          if (!(need >= 0.0)) continue;
          for (const double side : {1.0, -1.0}) {
            const float q0 = static_cast<float>(f[solved] + side * std::sqrt(need));
            for (int k = -8; k <= 8; ++k) {
              q[solved] = nudge(q0, k);
              const Point3 p{q[0], q[1], q[2]};
              if (pair_distance2(from, p) == target) return p;
            }
          }
        }
      }
    }
  }
  found = false;
  return Point3{start[0], start[1], start[2]};
}

// The smallest float squared distance whose rounded square root exceeds
// `limit`, found by walking up from limit^2: the first squared distance
// the caller's test `r12 <= limit` rejects.
float first_rejected(float limit) {
  float r2 = limit * limit;
  while (static_cast<float>(std::sqrt(static_cast<double>(r2))) <= limit) r2 = up(r2);
  return r2;
}

// Squared distances at the capture distance 4, at the contact distance 2,
// at the overlap bound 3.999 of the monomer trials, and at the complete
// search's bound 10000, each with its float neighbours.
std::vector<float> boundary_targets() {
  const float capture_out = first_rejected(4.0f);
  const float contact = 4.0f;  // r12 >= 2 holds from here on
  std::vector<float> t;
  for (float v : {16.0f, capture_out, contact, 3.999f, 10000.0f}) {
    t.push_back(down(v));
    t.push_back(v);
    t.push_back(up(v));
  }
  return t;
}

TEST(NearPairs, PairsAtTheCaptureAndContactDistancesAndOneUlpEitherSide) {
  // Bases on and beside cell boundaries (cells are 4.5 wide), large
  // coordinates, the edge of the cell range (2^19 cells of 4.5) and beyond
  // it, and a huge coordinate on an axis the pair does not use.
  struct Base {
    Point3 at;
    Point3 dir;
    bool squares_only;  // coarse coordinates: only exact squares can be met
  };
  const float edge = 2359296.0f;  // 2^19 * 4.5
  const Point3 diag{0.57735026f, 0.57735026f, 0.57735026f};
  const Base bases[] = {
      {{0, 0, 0}, {1, 0, 0}, false},
      {{0, 0, 0}, diag, false},
      {{4.5f, 4.5f, 4.5f}, {0, 0.6f, 0.8f}, false},
      {{4.5f, 4.5f, 4.5f}, {0, 0, 1}, true},
      {{down(4.5f), 0, 0}, {1, 0, 0}, false},
      {{-4.5f, 9.0f, up(-13.5f)}, {-0.6f, 0.8f, 0}, false},
      {{2.25f, -2.25f, 6.75f}, diag, false},
      {{1.0e5f, -3.0e4f, 7.0f}, {0, 1, 0}, false},
      {{edge - 2.0f, 0, 0}, {1, 0, 0}, false},
      {{edge, -edge, edge}, {0, 0, 1}, true},
      {{edge, -edge, 3.0f}, {0.6f, 0, 0.8f}, false},
      {{3.0e6f, 0, -3.0e6f}, {0, 0.6f, 0.8f}, false},
      {{1.0e30f, 0, 0}, {0, 0.6f, 0.8f}, false},
      {{-1.0e30f, 1.0e30f, 5.0f}, {0, 0, -1}, true},
  };
  std::mt19937 rng(9);
  for (const Base& b : bases) {
    for (const float target : boundary_targets()) {
      const bool square = target == 16.0f || target == 4.0f || target == 10000.0f;
      if (b.squares_only && !square) continue;
      bool found = false;
      const Point3 q = at_squared_distance(b.at, b.dir, target, found);
      SCOPED_TRACE(testing::Message() << "squared distance " << target << " at base " << b.at.x
                                      << "," << b.at.y << "," << b.at.z);
      ASSERT_TRUE(found);
      // The pair alone; the pair among far centres; the second centre
      // placed by the shift instead of by its own coordinates.
      Points lone_first{b.at}, lone_second{q};
      EXPECT_TRUE(agrees_on_fresh_grid(lone_first, lone_second, Point3{}));
      EXPECT_TRUE(agrees_on_fresh_grid(lone_first, Points{Point3{}}, q));
      Points crowd_first = cloud(rng, 40, 30.0);
      for (Point3& c : crowd_first) c = {c.x + 50.0f, c.y, c.z};
      crowd_first.insert(crowd_first.begin() + 17, b.at);
      Points crowd_second = cloud(rng, 10, 5.0);
      for (Point3& c : crowd_second) c = {c.x - 60.0f, c.y, c.z};
      crowd_second.push_back(q);
      EXPECT_TRUE(agrees_on_fresh_grid(crowd_first, crowd_second, Point3{}));
    }
  }
}

TEST(NearPairs, BoundaryPairsGiveTheAnswersTheCallerReliesOn) {
  // At the origin the rounding is plain to see: these are the distances
  // the caller turns into accept or reject.
  const float capture_out = first_rejected(4.0f);
  struct Case {
    float r2;
    bool captured;
    bool overlap;
  };
  const Case cases[] = {
      {down(16.0f), true, false},   {16.0f, true, false},         {down(capture_out), true, false},
      {capture_out, false, false},  {down(4.0f), true, true},     {4.0f, true, false},
      {up(4.0f), true, false},      {3.999f, true, true},         {10000.0f, false, false},
      {down(10000.0f), false, false},
  };
  for (const Case& c : cases) {
    bool found = false;
    Point3 q{};
    for (const Point3& dir : {Point3{0.6f, 0.8f, 0}, Point3{0, 0.28f, 0.96f}, Point3{1, 0, 0}}) {
      q = at_squared_distance(Point3{}, dir, c.r2, found);
      if (found) break;
    }
    ASSERT_TRUE(found) << c.r2;
    const Points first{{0, 0, 0}}, second{q};
    CellGrid& g = shared_grid();
    grid_build(g, first, 1);
    Found f;
    finmin_capture(g, first, second, Point3{}, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.r12 <= 4.0f, c.captured) << c.r2;
    if (c.captured) {
      EXPECT_EQ(f.ic1, 1);
      EXPECT_EQ(f.ic2, 1);
    }
    EXPECT_EQ(any_pair_within_contact(g, first, second, Point3{}), c.overlap) << c.r2;
    EXPECT_TRUE(agrees_with_complete(g, first, second, Point3{}));
  }
}

TEST(NearPairs, CentresThatAreNotNumbersAreNeverChosen) {
  struct Poison {
    const char* what;
    float value;
  };
  const Poison poisons[] = {{"NaN", nan}, {"+inf", inf}, {"-inf", -inf}};
  // A pair 1.5 apart (an overlap) and one 3 apart, among others.
  const Points first{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
  const Points second{{1.5f, 0, 0}, {13, 0, 0}, {-40, 0, 0}};
  for (const Poison& p : poisons) {
    for (int set = 0; set < 3; ++set) {      // first set, second set, the shift
      for (int axis = 0; axis < 3; ++axis) {
        for (std::size_t at : {0u, 1u, 2u}) {  // which centre is poisoned
          if (set == 2 && at > 0) continue;     // the shift is one
          SCOPED_TRACE(testing::Message() << p.what << " set " << set << " axis " << axis
                                          << " centre " << at);
          Points a = first, b = second;
          Point3 shift{};
          Point3& victim = set == 0 ? a[at] : set == 1 ? b[at] : shift;
          (axis == 0 ? victim.x : axis == 1 ? victim.y : victim.z) = p.value;
          EXPECT_TRUE(agrees_on_fresh_grid(a, b, shift));
          // A poisoned centre repeated in both sets never pairs with itself.
          const Point3 bad = victim;
          a.push_back(bad);
          b.push_back(bad);
          EXPECT_TRUE(agrees_on_fresh_grid(a, b, shift));
        }
      }
    }
  }
  // Every centre poisoned, or mixed through a larger cluster.
  const Points all_nan(50, Point3{nan, nan, nan});
  EXPECT_TRUE(agrees_on_fresh_grid(all_nan, all_nan, Point3{}));
  EXPECT_TRUE(agrees_on_fresh_grid(all_nan, second, Point3{}));
  EXPECT_TRUE(agrees_on_fresh_grid(first, all_nan, Point3{}));
  EXPECT_TRUE(agrees_on_fresh_grid(first, second, Point3{inf, -inf, 0}));
  std::mt19937 rng(31);
  for (int k = 0; k < 40; ++k) {
    Points a = touching_cluster(rng, 200, 4), b = touching_cluster(rng, 40, 1);
    std::uniform_int_distribution<int> pick(0, 39);
    for (int m = 0; m < 60; ++m) {
      Points& v = m % 3 == 0 ? b : a;
      Point3& c = v[static_cast<std::size_t>(pick(rng)) % v.size()];
      const float bad = poisons[m % 3].value;
      if (m % 2 == 0) c.x = bad; else c.z = bad;
    }
    const Point3 shift = shift_to_distance(rng, a[1], b[1], 2.5);
    ASSERT_TRUE(agrees_on_fresh_grid(a, b, shift)) << k;
  }
}

TEST(NearPairs, FarApartSets) {
  std::mt19937 rng(12);
  const Points first = touching_cluster(rng, 300, 1);
  const Points second = touching_cluster(rng, 50, 1);
  double r1 = 0, r2 = 0;
  for (const Point3& p : first) r1 = std::max(r1, std::hypot(double{p.x}, double{p.y}, double{p.z}));
  for (const Point3& p : second) r2 = std::max(r2, std::hypot(double{p.x}, double{p.y}, double{p.z}));
  for (double gap : {4.5, 10.0, 99.0, 100.0, 101.0, 1.0e4, 1.0e6, 1.0e20, 1.0e37}) {
    for (int k = 0; k < 10; ++k) {
      const Point3 u = random_direction(rng);
      const double c = r1 + r2 + gap;
      const Point3 shift{static_cast<float>(c * u.x), static_cast<float>(c * u.y),
                         static_cast<float>(c * u.z)};
      EXPECT_GT(complete(first, second, shift).r12, 4.0f);
      ASSERT_TRUE(agrees_on_fresh_grid(first, second, shift)) << gap;
    }
  }
}

TEST(NearPairs, HugeCoordinatesFromAPalette) {
  // Centres drawn from a palette of huge, large and ordinary coordinates,
  // so that huge centres coincide or lie a small distance apart along the
  // other axes, and shifts that move whole sets by huge amounts.
  const float palette[] = {0.0f,     1.0f,     -3.0f,      2.0f,       1.0e30f,
                           -1.0e30f, up(1.0e30f), 0x1p60f,  -0x1p60f,  3.0e38f,
                           -3.0e38f, 1.0e20f,  2359296.0f, 1.5e7f};
  std::mt19937 rng(1030);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(palette)) - 1);
  std::uniform_int_distribution<int> size(0, 8);
  auto centre = [&] { return Point3{palette[pick(rng)], palette[pick(rng)], palette[pick(rng)]}; };
  for (int k = 0; k < 3000; ++k) {
    Points a(static_cast<std::size_t>(size(rng))), b(static_cast<std::size_t>(size(rng)));
    for (Point3& p : a) p = centre();
    for (Point3& p : b) p = centre();
    const Point3 shift = k % 3 == 0 ? centre() : Point3{};
    ASSERT_TRUE(agrees_on_fresh_grid(a, b, shift)) << k;
  }
}

TEST(NearPairs, HugeCentreMetByItselfOrANeighbour) {
  // The same huge centre in both sets, on one axis and on all three.
  for (float h : {1.0e30f, 0x1p60f, 0x1p100f, 3.0e38f, 1.0e18f}) {
    for (const Point3& p : {Point3{h, 0, 0}, Point3{h, h, 0}, Point3{h, h, h}, Point3{h, -h, h}}) {
      SCOPED_TRACE(testing::Message() << "huge centre " << p.x << "," << p.y << "," << p.z);
      EXPECT_TRUE(agrees_on_fresh_grid(Points{p}, Points{p}, Point3{}));
      EXPECT_TRUE(agrees_on_fresh_grid(Points{p}, Points{Point3{}}, p));
      EXPECT_TRUE(agrees_on_fresh_grid(Points{p}, Points{Point3{p.x, p.y, p.z + 3.0f}}, Point3{}));
    }
  }
}

TEST(NearPairs, EmptySets) {
  const Points none;
  const Points some{{0, 0, 0}, {2, 0, 0}};
  for (const Point3& shift : {Point3{}, Point3{1, 1, 1}, Point3{nan, 0, 0}}) {
    EXPECT_TRUE(agrees_on_fresh_grid(none, some, shift));
    EXPECT_TRUE(agrees_on_fresh_grid(some, none, shift));
    EXPECT_TRUE(agrees_on_fresh_grid(none, none, shift));
    CellGrid& g = shared_grid();
    grid_build(g, none, 0);
    Found f;
    finmin_capture(g, none, some, shift, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.r12, 100.0f);
    EXPECT_EQ(f.ic1, -7);
    EXPECT_FALSE(any_pair_within_contact(g, none, some, shift));
  }
}

// A grid carried along while its cluster is recentred again and again, as
// the growing cluster of monomer sticking carries it: every centre is
// moved by the same float vector (each coordinate rounded), the frame's
// offset takes the shift, and the drift is the largest distance, on any
// axis, between where a centre was filed and where it now is.
struct DriftingGrid {
  CellGrid& g = shared_grid();
  Points points;
  std::vector<std::array<double, 3>> filed;  // absolute positions at filing

  void file_all_afresh() {
    filed.clear();
    for (const Point3& p : points) filed.push_back({p.x + g.ox, p.y + g.oy, p.z + g.oz});
  }
  // Files the centres of `start` all at once, or one by one into a table
  // that starts small and has to grow.
  DriftingGrid(Points start, bool one_by_one) {
    if (!one_by_one) {
      points = std::move(start);
      grid_build(g, points, static_cast<std::int32_t>(points.size()));
      file_all_afresh();
      return;
    }
    grid_clear(g, 1);
    for (const Point3& p : start) insert(p);
  }
  void recentre(const Point3& c) {
    for (Point3& p : points) p = {p.x - c.x, p.y - c.y, p.z - c.z};
    g.ox += c.x;
    g.oy += c.y;
    g.oz += c.z;
    double drift = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double now[3] = {points[i].x + g.ox, points[i].y + g.oy, points[i].z + g.oz};
      for (int k = 0; k < 3; ++k) drift = std::max(drift, std::fabs(now[k] - filed[i][k]));
    }
    g.drift = std::nextafter(drift, 1.0);
  }
  void insert(const Point3& p) {
    points.push_back(p);
    const std::uint32_t mask = g.mask;
    grid_insert(g, points, static_cast<std::int32_t>(points.size() - 1));
    if (g.mask != mask) {
      file_all_afresh();  // the table grew: everything was refiled where it is
    } else {
      filed.push_back({p.x + g.ox, p.y + g.oy, p.z + g.oz});
    }
  }
};

TEST(NearPairs, GridFollowsARecentredFrame) {
  std::mt19937 rng(606);
  // Clusters about the origin and far from it, where each recentring
  // rounds more; filed at once, or one by one so that the table grows
  // (and refiles everything) while the frame is offset.
  for (const bool one_by_one : {false, true}) {
    for (const float far : {0.0f, 3000.0f, 2.0e5f}) {
      const Points start = touching_cluster(rng, 100, 4);
      Points moved;
      for (const Point3& p : start) moved.push_back({p.x + far, p.y - far, p.z});
      DriftingGrid d(moved, one_by_one);
      const std::uint32_t first_mask = d.g.mask;
      const Points second = touching_cluster(rng, 25, 1);
      std::uniform_real_distribution<double> step(-0.7, 0.7);
      std::uniform_int_distribution<int> pick2(0, 24);
      double largest_drift = 0.0;
      for (int round = 0; round < 400; ++round) {
        d.recentre(Point3{static_cast<float>(step(rng)) / 3.0f, static_cast<float>(step(rng)),
                          static_cast<float>(step(rng)) * 1.7f});
        if (round % 2 == 0) {
          // A new monomer touching a random one, filed in the current frame.
          std::uniform_int_distribution<std::size_t> pick(0, d.points.size() - 1);
          const Point3 base = d.points[pick(rng)];
          const Point3 u = random_direction(rng);
          d.insert({base.x + 2.0f * u.x, base.y + 2.0f * u.y, base.z + 2.0f * u.z});
        }
        largest_drift = std::max(largest_drift, d.g.drift);
        std::uniform_int_distribution<std::size_t> pick1(0, d.points.size() - 1);
        std::uniform_real_distribution<double> dist(0.8, 5.0);
        for (int t = 0; t < 3; ++t) {
          const Point3 shift =
              shift_to_distance(rng, d.points[pick1(rng)], second[pick2(rng)], dist(rng));
          ASSERT_TRUE(agrees_with_complete(d.g, d.points, second, shift))
              << "far " << far << " round " << round;
        }
      }
      // The frame really drifted, and the table grew on the way.
      if (far > 0.0f) {
        EXPECT_GT(largest_drift, 1.0e-4);
      }
      EXPECT_GT(d.g.mask, first_mask);
    }
  }
}

// Pairs set up from every centre of the grid exactly at the capture and
// contact distances, and one unit in the last place either side, along
// each axis; all must be answered as the complete search answers them.
void expect_axis_pairs_agree(const CellGrid& g, const Points& first) {
  for (std::size_t i = 0; i < first.size(); ++i) {
    const Point3 p = first[i];
    for (const float gap : {4.0f, 2.0f}) {
      for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {1.0f, -1.0f}) {
          Point3 q = p;
          float& c = axis == 0 ? q.x : axis == 1 ? q.y : q.z;
          const float at = c + sign * gap;
          for (const float v : {down(at), at, up(at)}) {
            c = v;
            ASSERT_TRUE(agrees_with_complete(g, first, Points{q}, Point3{})) << i;
          }
        }
      }
    }
  }
}

TEST(NearPairs, DriftedGridFindsPairsAtTheCaptureAndContactDistances) {
  // Centres so far out that one recentring moves each by up to an eighth:
  // far more than the reach's own allowance for rounding.
  std::mt19937 rng(4242);
  Points start = cloud(rng, 400, 12.0);
  for (Point3& p : start) p = {p.x + 3.0e6f, p.y - 3.0e6f, p.z + 3.0e6f};
  DriftingGrid d(start, false);
  for (int round = 0; round < 3; ++round) d.recentre(Point3{30.3f, -20.15f, 10.4f});
  ASSERT_GT(d.g.drift, 0.05);
  expect_axis_pairs_agree(d.g, d.points);
  // New centres filed in the drifted frame until the table grows and
  // refiles everything where it now stands, offset and all.
  const std::uint32_t mask = d.g.mask;
  while (d.g.mask == mask) {
    const Point3 u = random_direction(rng);
    const Point3& base = d.points[d.points.size() / 2];
    d.insert({base.x + 8.0f * u.x, base.y + 8.0f * u.y, base.z + 8.0f * u.z});
  }
  EXPECT_EQ(d.g.drift, 0.0);
  expect_axis_pairs_agree(d.g, d.points);
}

TEST(NearPairs, TableGrowsAsCentresAreFiledOneByOne) {
  std::mt19937 rng(8080);
  const Points cluster = touching_cluster(rng, 2500, 2);
  CellGrid& g = shared_grid();
  grid_clear(g, 1);
  const std::uint32_t small_mask = g.mask;
  const Points second = touching_cluster(rng, 20, 1);
  std::uniform_int_distribution<int> pick2(0, 19);
  std::uniform_real_distribution<double> dist(0.8, 5.0);
  for (std::int32_t i = 0; i < 2500; ++i) {
    grid_insert(g, cluster, i);
    if (i % 97 == 0 || i < 70) {
      const Points filed(cluster.begin(), cluster.begin() + i + 1);
      std::uniform_int_distribution<int> pick1(0, i);
      const Point3 shift = shift_to_distance(rng, filed[pick1(rng)], second[pick2(rng)], dist(rng));
      ASSERT_TRUE(agrees_with_complete(g, filed, second, shift)) << i;
    }
  }
  EXPECT_GT(g.mask, 16 * small_mask);  // grown several times
}

TEST(NearPairs, GridOfFullCapacity) {
  // npd centres at about the density of a compact aggregate.
  std::mt19937 rng(80000);
  const Points first = cloud(rng, npd, 60.0);
  CellGrid& g = shared_grid();
  grid_build(g, first, npd);
  const Points second = touching_cluster(rng, 12, 1);
  std::uniform_int_distribution<int> pick1(0, npd - 1), pick2(0, 11);
  std::uniform_real_distribution<double> dist(0.3, 4.5);
  for (int t = 0; t < 40; ++t) {
    const Point3 shift = shift_to_distance(rng, first[pick1(rng)], second[pick2(rng)], dist(rng));
    ASSERT_TRUE(agrees_with_complete(g, first, second, shift)) << t;
  }
}

}  // namespace
