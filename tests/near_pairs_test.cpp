// The contact searches through the cell grid (and their pair-by-pair
// variants) against the complete closest-pair search, in the way the
// sticking of two clusters uses their answers: where the complete search
// gives a distance of at most the capture distance 4, the same pair and
// the same distance bits; where it gives more, a distance above 4 too; and
// an overlap exactly when the complete search's distance comes out below
// the contact distance 2, i.e. exactly when the trial would be rejected. In
// both working precisions: float centres searched in float, double centres
// in double.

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
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/cell_grid.h"
#include "geometry/finmin.h"
#include "random_clusters.h"

using namespace aggregate::detail;

namespace {

using random_clusters::cloud;
using random_clusters::random_direction;
using random_clusters::touching_cluster;
template <class Real>
using Points = std::vector<Point3T<Real>>;

template <class Real>
class NearPairs : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(NearPairs, Precisions);

template <class Real>
constexpr bool single = std::is_same_v<Real, float>;
template <class Real>
constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
template <class Real>
constexpr Real inf = std::numeric_limits<Real>::infinity();

template <class Real>
Real up(Real v) {
  return std::nextafter(v, inf<Real>);
}
template <class Real>
Real down(Real v) {
  return std::nextafter(v, -inf<Real>);
}

// The squared-distance bound of the monomer trials' overlap test.
template <class Real>
constexpr Real overlap_bound2 = single<Real> ? Real(3.999f) : Real(3.999996);

template <class Real>
bool same_bits(Real a, Real b) {
  using Bits = std::conditional_t<single<Real>, std::uint32_t, std::uint64_t>;
  return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

template <class Real>
struct Found {
  std::int32_t ic1 = -7, ic2 = -7;  // -7: not written
  Real r12 = Real(-1);
};

template <class Real>
Point3T<Real> placed(const Point3T<Real>& p, const Point3T<Real>& shift) {
  return {p.x + shift.x, p.y + shift.y, p.z + shift.z};
}

// The reference: the trial positions formed as the plain sticking forms
// them (each coordinate a sum in Real) and searched by the complete loop.
template <class Real>
Found<Real> complete(const Points<Real>& first, const Points<Real>& second,
                     const Point3T<Real>& shift) {
  Points<Real> trial;
  for (const Point3T<Real>& p : second) trial.push_back(placed(p, shift));
  Found<Real> f;
  finmin(0, static_cast<std::int32_t>(first.size()), first,
         static_cast<std::int32_t>(trial.size()), trial, f.ic1, f.ic2, f.r12);
  return f;
}

// The grid holds npd centres in static-sized tables: one, on the heap.
CellGrid& shared_grid() {
  static const std::unique_ptr<CellGrid> g = std::make_unique<CellGrid>();
  return *g;
}

template <class Real>
std::string describe(const Points<Real>& first, const Points<Real>& second,
                     const Point3T<Real>& shift) {
  std::ostringstream s;
  s.precision(single<Real> ? 9 : 17);
  auto put = [&](const Points<Real>& v) {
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
template <class Real>
bool agrees_with_complete(const CellGrid& g, const Points<Real>& first,
                          const Points<Real>& second, const Point3T<Real>& shift) {
  const Found<Real> ref = complete(first, second, shift);
  Found<Real> grid, all;
  finmin_capture<Real>(g, first, second, shift, grid.ic1, grid.ic2, grid.r12);
  finmin_capture_all<Real>(first, extent<Real>(first), second, shift, all.ic1, all.ic2, all.r12);
  bool ok = true;
  for (const auto& [name, f] : {std::pair{"grid capture", grid}, std::pair{"capture_all", all}}) {
    if (ref.r12 <= Real(4)) {
      ok &= f.ic1 == ref.ic1 && f.ic2 == ref.ic2 && same_bits(f.r12, ref.r12);
    } else {
      ok &= f.r12 > Real(4);
    }
    // No pair found: the indices stay as the caller left them.
    if (f.r12 == Real(100)) ok &= f.ic1 == -7 && f.ic2 == -7;
    EXPECT_TRUE(ok) << name << ": " << f.ic1 << "," << f.ic2 << " r12 " << f.r12
                    << " but the complete search gives " << ref.ic1 << "," << ref.ic2 << " r12 "
                    << ref.r12 << "\n"
                    << describe(first, second, shift);
    if (!ok) return false;
  }
  // The caller accepts a turned placement when r12c >= 2; an overlap is
  // the opposite.
  const bool overlap = !(ref.r12 >= Real(2));
  const bool by_grid = any_pair_within_contact<Real>(g, first, second, shift);
  const bool by_all = any_pair_within_contact_all<Real>(first, extent<Real>(first), second, shift);
  EXPECT_EQ(by_grid, overlap) << "grid contact, complete r12 " << ref.r12 << "\n"
                              << describe(first, second, shift);
  EXPECT_EQ(by_all, overlap) << "contact_all, complete r12 " << ref.r12 << "\n"
                             << describe(first, second, shift);
  return ok && by_grid == overlap && by_all == overlap;
}

template <class Real>
bool agrees_on_fresh_grid(const Points<Real>& first, const Points<Real>& second,
                          const Point3T<Real>& shift) {
  CellGrid& g = shared_grid();
  grid_build<Real>(g, first, static_cast<std::int32_t>(first.size()));
  return agrees_with_complete(g, first, second, shift);
}

// Where a trial can land: a shift that puts centre b of the second set at
// distance d from centre a of the first, in a random direction.
template <class Real>
Point3T<Real> shift_to_distance(std::mt19937& rng, const Point3T<Real>& a, const Point3T<Real>& b,
                                double d) {
  const Point3T<Real> u = random_direction<Real>(rng);
  return {static_cast<Real>(double{a.x} - b.x + d * u.x),
          static_cast<Real>(double{a.y} - b.y + d * u.y),
          static_cast<Real>(double{a.z} - b.z + d * u.z)};
}

// What the complete search said in a sweep: a placement within capture
// distance that overlaps, one within capture distance that is free, and
// one beyond it.
struct Outcomes {
  int overlap = 0, touching = 0, beyond = 0;
  template <class Real>
  void add(const Points<Real>& first, const Points<Real>& second, const Point3T<Real>& shift) {
    const Real r = complete(first, second, shift).r12;
    if (r < Real(2)) {
      ++overlap;
    } else if (r <= Real(4)) {
      ++touching;
    } else {
      ++beyond;
    }
  }
};

TYPED_TEST(NearPairs, RandomTouchingClustersPlacedInContactRange) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(20240511);
  struct Sizes { int n1, n2, pull1, pull2; };
  const Sizes sizes[] = {{1, 2, 1, 1},     {2, 2, 1, 1},    {3, 5, 1, 4},   {12, 7, 1, 1},
                         {31, 33, 4, 1},   {32, 32, 1, 1},  {60, 2, 8, 1},  {150, 40, 1, 4},
                         {400, 90, 4, 1},  {1000, 12, 1, 8}, {1500, 300, 4, 1}};
  Outcomes seen;
  for (const Sizes& s : sizes) {
    const int trials = s.n1 * s.n2 > 100000 ? 40 : 150;
    for (int rep = 0; rep < 3; ++rep) {
      const Points<Real> first = touching_cluster<Real>(rng, s.n1, s.pull1);
      const Points<Real> second = touching_cluster<Real>(rng, s.n2, s.pull2);
      CellGrid& g = shared_grid();
      grid_build<Real>(g, first, s.n1);
      std::uniform_int_distribution<int> pick1(0, s.n1 - 1), pick2(0, s.n2 - 1);
      std::uniform_real_distribution<double> dist(0.5, 5.5);
      for (int t = 0; t < trials; ++t) {
        const P shift =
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

TYPED_TEST(NearPairs, RandomCloudsOfSeveralDensities) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(77);
  struct Cloud { int n1, n2; double h1, h2; };
  // From heavily overlapping to sparse.
  const Cloud clouds[] = {{40, 40, 1.5, 1.5},   {300, 20, 6.0, 3.0},   {2000, 5, 15.0, 2.0},
                          {2000, 50, 60.0, 10.0}, {500, 500, 200.0, 200.0}, {5, 3000, 3.0, 40.0}};
  Outcomes seen;
  for (const Cloud& c : clouds) {
    for (int rep = 0; rep < 60; ++rep) {
      const Points<Real> first = cloud<Real>(rng, c.n1, c.h1);
      const Points<Real> second = cloud<Real>(rng, c.n2, c.h2);
      std::uniform_real_distribution<double> u(-(c.h1 + c.h2 + 4.0), c.h1 + c.h2 + 4.0);
      const P shift{static_cast<Real>(u(rng)), static_cast<Real>(u(rng)),
                         static_cast<Real>(u(rng))};
      seen.add(first, second, shift);
      ASSERT_TRUE(agrees_on_fresh_grid(first, second, shift)) << "cloud " << c.n1 << " rep " << rep;
    }
  }
  EXPECT_GT(seen.overlap, 20);
  EXPECT_GT(seen.touching, 5);
  EXPECT_GT(seen.beyond, 20);
}

// Number of pairs at the complete search's smallest squared distance.
template <class Real>
int pairs_at_minimum(const Points<Real>& first, const Points<Real>& second,
                     const Point3T<Real>& shift) {
  Real best = Real(10000.0);
  int n = 0;
  for (const Point3T<Real>& a : first) {
    for (const Point3T<Real>& b : second) {
      const Real r = pair_distance2(a, placed(b, shift));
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

TYPED_TEST(NearPairs, TiesGoToTheSmallestFirstIndexThenSecond) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  struct Case {
    const char* what;
    Points<Real> first, second;
    P shift;
  };
  const P p{Real(3.3), -Real(1.7), Real(0.9)};
  std::vector<Case> cases = {
      {"several pairs exactly 2 apart",
       {{50, 50, 50}, {0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}}, {}},
      // Within one cell the chain holds the later centres first.
      {"copies in one cell", {p, p, p, p, p}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {Real(3.3), -Real(1.7), Real(2.9)}},
      {"mirror images about the second centre",
       {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}}, {}},
      {"ties in the second set only", {{0, 0, 0}}, {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, 0, -3}},
       {}},
      // The two tied pairs sit in different cells on either side of a cell
      // boundary (cells are 4.5 wide).
      {"ties across a cell boundary", {{Real(6.5), 0, 0}, {Real(2.5), 0, 0}}, {{Real(4.5), 0, 0}}, {}},
      {"ties at the capture distance", {{9, 9, 5}, {9, 1, 5}, {13, 5, 5}, {5, 5, 5}}, {{9, 5, 5}},
       {}},
  };
  // Random clusters with copies of their own centres added behind them:
  // the closest pair is then tied with its copies.
  std::mt19937 rng(4);
  for (int k = 0; k < 30; ++k) {
    Points<Real> first = touching_cluster<Real>(rng, 80, 4);
    Points<Real> second = touching_cluster<Real>(rng, 30, 1);
    std::uniform_int_distribution<int> pick1(0, 79), pick2(0, 29);
    const P pa = first[static_cast<std::size_t>(pick1(rng))];
    const P pb = second[static_cast<std::size_t>(pick2(rng))];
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

TYPED_TEST(NearPairs, TiesAreBrokenByIndexWhateverTheSearchOrder) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // The hand-made fixtures above, with the answer the tie-break gives.
  struct Case {
    Points<Real> first, second;
    std::int32_t ic1, ic2;
  };
  const Case cases[] = {
      {{{50, 50, 50}, {0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}}, 2, 1},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}, 1, 1},
      {{{7, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, {{3, 0, 0}, {0, 0, 0}}, 2, 2},
      {{{Real(6.5), 0, 0}, {Real(2.5), 0, 0}}, {{Real(4.5), 0, 0}}, 1, 1},
      // (1, 2) and (2, 1) tie: the first set's index decides.
      {{{0, 0, 0}, {10, 0, 0}}, {{12, 0, 0}, {2, 0, 0}}, 1, 2},
      {{{40, 0, 0}, {0, 0, 0}, {10, 0, 0}}, {{0, 0, 3}, {13, 0, 0}, {0, 3, 0}}, 2, 1},
  };
  for (const Case& c : cases) {
    CellGrid& g = shared_grid();
    grid_build<Real>(g, c.first, static_cast<std::int32_t>(c.first.size()));
    Found<Real> f;
    finmin_capture<Real>(g, c.first, c.second, P{}, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.ic1, c.ic1);
    EXPECT_EQ(f.ic2, c.ic2);
    Found<Real> a;
    finmin_capture_all<Real>(c.first, extent<Real>(c.first), c.second, P{}, a.ic1, a.ic2, a.r12);
    EXPECT_EQ(a.ic1, c.ic1);
    EXPECT_EQ(a.ic2, c.ic2);
  }
}

// A centre near from + sqrt(target) dir whose squared distance from `from`,
// rounded as the search rounds it, is exactly target: two of its
// coordinates are nudged a few units in the last place at a time, and for
// each the third is solved for and tried with its Real neighbours (each
// coordinate in turn is the one solved for, the one of finest grain first
// helps where the others are coarse). Sets found to false if there is
// none nearby.
template <class Real>
Point3T<Real> at_squared_distance(const Point3T<Real>& from, const Point3T<Real>& dir, Real target,
                                  bool& found) {
  using P = Point3T<Real>;
  const double s = std::sqrt(static_cast<double>(target));
  const Real f[3] = {from.x, from.y, from.z};
  const Real start[3] = {static_cast<Real>(from.x + s * dir.x),
                          static_cast<Real>(from.y + s * dir.y),
                          static_cast<Real>(from.z + s * dir.z)};
  auto nudge = [](Real v, int k) {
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
          Real q[3];
          q[u] = nudge(start[u], i);
          q[v] = nudge(start[v], j);
          // The partial sum of the two nudged axes, rounded as the search
          // rounds it, bounds what the solved axis must add.
          const Real du = f[u] - q[u], dv = f[v] - q[v];
          const double need = static_cast<double>(target) - (static_cast<double>(du) * du +
                                                             static_cast<double>(dv) * dv);
          if (!(need >= 0.0)) continue;
          for (const double side : {1.0, -1.0}) {
            const Real q0 = static_cast<Real>(f[solved] + side * std::sqrt(need));
            for (int k = -8; k <= 8; ++k) {
              q[solved] = nudge(q0, k);
              const P p{q[0], q[1], q[2]};
              if (pair_distance2(from, p) == target) return p;
            }
          }
        }
      }
    }
  }
  found = false;
  return P{start[0], start[1], start[2]};
}

// The smallest Real squared distance whose rounded square root exceeds
// `limit`, found by walking up from limit^2: the first squared distance
// the caller's test `r12 <= limit` rejects.
template <class Real>
Real first_rejected(Real limit) {
  Real r2 = limit * limit;
  while (static_cast<Real>(std::sqrt(static_cast<double>(r2))) <= limit) r2 = up(r2);
  return r2;
}

// Squared distances at the capture distance 4, at the contact distance 2,
// at the overlap bound 3.999 of the monomer trials, and at the complete
// search's bound 10000, each with its Real neighbours.
template <class Real>
std::vector<Real> boundary_targets() {
  const Real capture_out = first_rejected(Real(4.0));
  const Real contact = Real(4.0);  // r12 >= 2 holds from here on
  std::vector<Real> t;
  for (Real v : {Real(16.0), capture_out, contact, overlap_bound2<Real>, Real(10000.0)}) {
    t.push_back(down(v));
    t.push_back(v);
    t.push_back(up(v));
  }
  return t;
}

TYPED_TEST(NearPairs, PairsAtTheCaptureAndContactDistancesAndOneUlpEitherSide) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // Bases on and beside cell boundaries (cells are 4.5 wide), large
  // coordinates, the edge of the cell range (2^19 cells of 4.5) and beyond
  // it, and a huge coordinate on an axis the pair does not use.
  struct Base {
    P at;
    P dir;
    bool squares_only;  // coarse coordinates: only exact squares can be met
  };
  const Real edge = Real(2359296.0);  // 2^19 * 4.5
  const P diag{Real(0.57735026), Real(0.57735026), Real(0.57735026)};
  std::vector<Base> bases = {
      {{0, 0, 0}, {1, 0, 0}, false},
      {{0, 0, 0}, diag, false},
      {{Real(4.5), Real(4.5), Real(4.5)}, {0, Real(0.6), Real(0.8)}, false},
      {{Real(4.5), Real(4.5), Real(4.5)}, {0, 0, 1}, true},
      {{down(Real(4.5)), 0, 0}, {1, 0, 0}, false},
      {{-Real(4.5), Real(9.0), up(-Real(13.5))}, {-Real(0.6), Real(0.8), 0}, false},
      {{Real(2.25), -Real(2.25), Real(6.75)}, diag, false},
      {{Real(1.0e5), -Real(3.0e4), Real(7.0)}, {0, 1, 0}, false},
      {{edge - Real(2.0), 0, 0}, {1, 0, 0}, false},
      {{edge, -edge, edge}, {0, 0, 1}, true},
      {{edge, -edge, Real(3.0)}, {Real(0.6), 0, Real(0.8)}, false},
      {{Real(3.0e6), 0, -Real(3.0e6)}, {0, Real(0.6), Real(0.8)}, false},
      {{Real(1.0e30), 0, 0}, {0, Real(0.6), Real(0.8)}, false},
      {{-Real(1.0e30), Real(1.0e30), Real(5.0)}, {0, 0, -1}, true},
  };
  if constexpr (!single<Real>) {
    // Coordinates far beyond the range of floats.
    bases.push_back({{Real(1.0e300), 0, 0}, {0, Real(0.6), Real(0.8)}, false});
    bases.push_back({{-Real(1.0e300), Real(1.0e300), Real(5.0)}, {0, 0, -1}, true});
    bases.push_back({{Real(0x1p60), Real(3.0), Real(-0x1p60)}, {Real(0.6), 0, Real(0.8)}, true});
  }
  std::mt19937 rng(9);
  for (const Base& b : bases) {
    for (const Real target : boundary_targets<Real>()) {
      const bool square = target == Real(16.0) || target == Real(4.0) || target == Real(10000.0);
      if (b.squares_only && !square) continue;
      bool found = false;
      const P q = at_squared_distance(b.at, b.dir, target, found);
      SCOPED_TRACE(testing::Message() << "squared distance " << target << " at base " << b.at.x
                                      << "," << b.at.y << "," << b.at.z);
      ASSERT_TRUE(found);
      // The pair alone; the pair among far centres; the second centre
      // placed by the shift instead of by its own coordinates.
      Points<Real> lone_first{b.at}, lone_second{q};
      EXPECT_TRUE(agrees_on_fresh_grid(lone_first, lone_second, P{}));
      EXPECT_TRUE(agrees_on_fresh_grid(lone_first, Points<Real>{P{}}, q));
      Points<Real> crowd_first = cloud<Real>(rng, 40, 30.0);
      for (P& c : crowd_first) c = {c.x + Real(50.0), c.y, c.z};
      crowd_first.insert(crowd_first.begin() + 17, b.at);
      Points<Real> crowd_second = cloud<Real>(rng, 10, 5.0);
      for (P& c : crowd_second) c = {c.x - Real(60.0), c.y, c.z};
      crowd_second.push_back(q);
      EXPECT_TRUE(agrees_on_fresh_grid(crowd_first, crowd_second, P{}));
    }
  }
}

TYPED_TEST(NearPairs, BoundaryPairsGiveTheAnswersTheCallerReliesOn) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // At the origin the rounding is plain to see: these are the distances
  // the caller turns into accept or reject.
  const Real capture_out = first_rejected(Real(4.0));
  struct Case {
    Real r2;
    bool captured;
    bool overlap;
  };
  const Case cases[] = {
      {down(Real(16.0)), true, false},   {Real(16.0), true, false},         {down(capture_out), true, false},
      {capture_out, false, false},  {down(Real(4.0)), true, true},     {Real(4.0), true, false},
      {up(Real(4.0)), true, false},      {overlap_bound2<Real>, true, true}, {Real(10000.0), false, false},
      {down(Real(10000.0)), false, false},
  };
  for (const Case& c : cases) {
    bool found = false;
    P q{};
    for (const P& dir : {P{Real(0.6), Real(0.8), 0}, P{0, Real(0.28), Real(0.96)}, P{1, 0, 0}}) {
      q = at_squared_distance(P{}, dir, c.r2, found);
      if (found) break;
    }
    ASSERT_TRUE(found) << c.r2;
    const Points<Real> first{{0, 0, 0}}, second{q};
    CellGrid& g = shared_grid();
    grid_build<Real>(g, first, 1);
    Found<Real> f;
    finmin_capture<Real>(g, first, second, P{}, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.r12 <= Real(4.0), c.captured) << c.r2;
    if (c.captured) {
      EXPECT_EQ(f.ic1, 1);
      EXPECT_EQ(f.ic2, 1);
    }
    EXPECT_EQ(any_pair_within_contact<Real>(g, first, second, P{}), c.overlap) << c.r2;
    EXPECT_TRUE(agrees_with_complete(g, first, second, P{}));
  }
}

TYPED_TEST(NearPairs, CentresThatAreNotNumbersAreNeverChosen) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  struct Poison {
    const char* what;
    Real value;
  };
  const Poison poisons[] = {{"NaN", nan<Real>}, {"+inf<Real>", inf<Real>}, {"-inf<Real>", -inf<Real>}};
  // A pair 1.5 apart (an overlap) and one 3 apart, among others.
  const Points<Real> first{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
  const Points<Real> second{{Real(1.5), 0, 0}, {13, 0, 0}, {-40, 0, 0}};
  for (const Poison& p : poisons) {
    for (int set = 0; set < 3; ++set) {      // first set, second set, the shift
      for (int axis = 0; axis < 3; ++axis) {
        for (std::size_t at : {0u, 1u, 2u}) {  // which centre is poisoned
          if (set == 2 && at > 0) continue;     // the shift is one
          SCOPED_TRACE(testing::Message() << p.what << " set " << set << " axis " << axis
                                          << " centre " << at);
          Points<Real> a = first, b = second;
          P shift{};
          P& victim = set == 0 ? a[at] : set == 1 ? b[at] : shift;
          (axis == 0 ? victim.x : axis == 1 ? victim.y : victim.z) = p.value;
          EXPECT_TRUE(agrees_on_fresh_grid(a, b, shift));
          // A poisoned centre repeated in both sets never pairs with itself.
          const P bad = victim;
          a.push_back(bad);
          b.push_back(bad);
          EXPECT_TRUE(agrees_on_fresh_grid(a, b, shift));
        }
      }
    }
  }
  // Every centre poisoned, or mixed through a larger cluster.
  const Points<Real> all_nan(50, P{nan<Real>, nan<Real>, nan<Real>});
  EXPECT_TRUE(agrees_on_fresh_grid(all_nan, all_nan, P{}));
  EXPECT_TRUE(agrees_on_fresh_grid(all_nan, second, P{}));
  EXPECT_TRUE(agrees_on_fresh_grid(first, all_nan, P{}));
  EXPECT_TRUE(agrees_on_fresh_grid(first, second, P{inf<Real>, -inf<Real>, 0}));
  std::mt19937 rng(31);
  for (int k = 0; k < 40; ++k) {
    Points<Real> a = touching_cluster<Real>(rng, 200, 4), b = touching_cluster<Real>(rng, 40, 1);
    std::uniform_int_distribution<int> pick(0, 39);
    for (int m = 0; m < 60; ++m) {
      Points<Real>& v = m % 3 == 0 ? b : a;
      P& c = v[static_cast<std::size_t>(pick(rng)) % v.size()];
      const Real bad = poisons[m % 3].value;
      if (m % 2 == 0) c.x = bad; else c.z = bad;
    }
    const P shift = shift_to_distance(rng, a[1], b[1], 2.5);
    ASSERT_TRUE(agrees_on_fresh_grid(a, b, shift)) << k;
  }
}

TYPED_TEST(NearPairs, FarApartSets) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(12);
  const Points<Real> first = touching_cluster<Real>(rng, 300, 1);
  const Points<Real> second = touching_cluster<Real>(rng, 50, 1);
  double r1 = 0, r2 = 0;
  for (const P& p : first) r1 = std::max(r1, std::hypot(double{p.x}, double{p.y}, double{p.z}));
  for (const P& p : second) r2 = std::max(r2, std::hypot(double{p.x}, double{p.y}, double{p.z}));
  std::vector<double> gaps = {4.5, 10.0, 99.0, 100.0, 101.0, 1.0e4, 1.0e6, 1.0e20, 1.0e37};
  if constexpr (!single<Real>) gaps.insert(gaps.end(), {1.0e100, 1.0e300});
  for (const double gap : gaps) {
    for (int k = 0; k < 10; ++k) {
      const P u = random_direction<Real>(rng);
      const double c = r1 + r2 + gap;
      const P shift{static_cast<Real>(c * u.x), static_cast<Real>(c * u.y),
                         static_cast<Real>(c * u.z)};
      EXPECT_GT(complete(first, second, shift).r12, Real(4.0));
      ASSERT_TRUE(agrees_on_fresh_grid(first, second, shift)) << gap;
    }
  }
}

TYPED_TEST(NearPairs, HugeCoordinatesFromAPalette) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // Centres drawn from a palette of huge, large and ordinary coordinates,
  // so that huge centres coincide or lie a small distance apart along the
  // other axes, and shifts that move whole sets by huge amounts.
  std::vector<Real> palette = {Real(0.0),      Real(1.0),        -Real(3.0),    Real(2.0),
                               Real(1.0e30),   -Real(1.0e30),    up(Real(1.0e30)), Real(0x1p60),
                               -Real(0x1p60),  Real(3.0e38),     -Real(3.0e38), Real(1.0e20),
                               Real(2359296.0), Real(1.5e7)};
  if constexpr (!single<Real>) {
    const Real top = std::numeric_limits<Real>::max();
    palette.insert(palette.end(), {Real(1.0e300), -Real(1.0e300), up(Real(1.0e300)), top, -top,
                                   Real(0x1p900), Real(1.0e17)});
  }
  std::mt19937 rng(1030);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(palette)) - 1);
  std::uniform_int_distribution<int> size(0, 8);
  auto centre = [&] { return P{palette[pick(rng)], palette[pick(rng)], palette[pick(rng)]}; };
  for (int k = 0; k < 3000; ++k) {
    Points<Real> a(static_cast<std::size_t>(size(rng))), b(static_cast<std::size_t>(size(rng)));
    for (P& p : a) p = centre();
    for (P& p : b) p = centre();
    const P shift = k % 3 == 0 ? centre() : P{};
    ASSERT_TRUE(agrees_on_fresh_grid(a, b, shift)) << k;
  }
}

TYPED_TEST(NearPairs, HugeCentreMetByItselfOrANeighbour) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // The same huge centre in both sets, on one axis and on all three.
  std::vector<Real> huge = {Real(1.0e30), Real(0x1p60), Real(0x1p100), Real(3.0e38), Real(1.0e18)};
  if constexpr (!single<Real>) {
    huge.insert(huge.end(), {Real(1.0e300), Real(0x1p1000), std::numeric_limits<Real>::max()});
  }
  for (const Real h : huge) {
    for (const P& p : {P{h, 0, 0}, P{h, h, 0}, P{h, h, h}, P{h, -h, h}}) {
      SCOPED_TRACE(testing::Message() << "huge centre " << p.x << "," << p.y << "," << p.z);
      EXPECT_TRUE(agrees_on_fresh_grid(Points<Real>{p}, Points<Real>{p}, P{}));
      EXPECT_TRUE(agrees_on_fresh_grid(Points<Real>{p}, Points<Real>{P{}}, p));
      EXPECT_TRUE(agrees_on_fresh_grid(Points<Real>{p}, Points<Real>{P{p.x, p.y, p.z + Real(3.0)}}, P{}));
    }
  }
}

TYPED_TEST(NearPairs, EmptySets) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  const Points<Real> none;
  const Points<Real> some{{0, 0, 0}, {2, 0, 0}};
  for (const P& shift : {P{}, P{1, 1, 1}, P{nan<Real>, 0, 0}}) {
    EXPECT_TRUE(agrees_on_fresh_grid(none, some, shift));
    EXPECT_TRUE(agrees_on_fresh_grid(some, none, shift));
    EXPECT_TRUE(agrees_on_fresh_grid(none, none, shift));
    CellGrid& g = shared_grid();
    grid_build<Real>(g, none, 0);
    Found<Real> f;
    finmin_capture<Real>(g, none, some, shift, f.ic1, f.ic2, f.r12);
    EXPECT_EQ(f.r12, Real(100.0));
    EXPECT_EQ(f.ic1, -7);
    EXPECT_FALSE(any_pair_within_contact<Real>(g, none, some, shift));
  }
}

// A grid carried along while its cluster is recentred again and again, as
// the growing cluster of monomer sticking carries it: every centre is
// moved by the same Real vector (each coordinate rounded), the frame's
// offset takes the shift, and the drift is the largest distance, on any
// axis, between where a centre was filed and where it now is.
template <class Real>
struct DriftingGrid {
  using P = Point3T<Real>;
  CellGrid& g = shared_grid();
  Points<Real> points;
  std::vector<std::array<double, 3>> filed;  // absolute positions at filing

  void file_all_afresh() {
    filed.clear();
    for (const P& p : points) filed.push_back({p.x + g.ox, p.y + g.oy, p.z + g.oz});
  }
  // Files the centres of `start` all at once, or one by one into a table
  // that starts small and has to grow.
  DriftingGrid(Points<Real> start, bool one_by_one) {
    if (!one_by_one) {
      points = std::move(start);
      grid_build<Real>(g, points, static_cast<std::int32_t>(points.size()));
      file_all_afresh();
      return;
    }
    grid_clear(g, 1);
    for (const P& p : start) insert(p);
  }
  void recentre(const P& c) {
    for (P& p : points) p = {p.x - c.x, p.y - c.y, p.z - c.z};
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
  void insert(const P& p) {
    points.push_back(p);
    const std::uint32_t mask = g.mask;
    grid_insert<Real>(g, points, static_cast<std::int32_t>(points.size() - 1));
    if (g.mask != mask) {
      file_all_afresh();  // the table grew: everything was refiled where it is
    } else {
      filed.push_back({p.x + g.ox, p.y + g.oy, p.z + g.oz});
    }
  }
};

TYPED_TEST(NearPairs, GridFollowsARecentredFrame) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(606);
  // Clusters about the origin and far from it, where each recentring
  // rounds more; filed at once, or one by one so that the table grows
  // (and refiles everything) while the frame is offset.
  for (const bool one_by_one : {false, true}) {
    // In double the roundings are 2^29 times finer, and as large that much
    // farther out.
    const Real scale = single<Real> ? Real(1) : Real(0x1p29);
    for (const Real far : {Real(0.0), Real(3000.0) * scale, Real(2.0e5) * scale}) {
      const Points<Real> start = touching_cluster<Real>(rng, 100, 4);
      Points<Real> moved;
      for (const P& p : start) moved.push_back({p.x + far, p.y - far, p.z});
      DriftingGrid d(moved, one_by_one);
      const std::uint32_t first_mask = d.g.mask;
      const Points<Real> second = touching_cluster<Real>(rng, 25, 1);
      std::uniform_real_distribution<double> step(-0.7, 0.7);
      std::uniform_int_distribution<int> pick2(0, 24);
      double largest_drift = 0.0;
      for (int round = 0; round < 400; ++round) {
        d.recentre(P{static_cast<Real>(step(rng)) / Real(3.0), static_cast<Real>(step(rng)),
                          static_cast<Real>(step(rng)) * Real(1.7)});
        if (round % 2 == 0) {
          // A new monomer touching a random one, filed in the current frame.
          std::uniform_int_distribution<std::size_t> pick(0, d.points.size() - 1);
          const P base = d.points[pick(rng)];
          const P u = random_direction<Real>(rng);
          d.insert({base.x + Real(2.0) * u.x, base.y + Real(2.0) * u.y, base.z + Real(2.0) * u.z});
        }
        largest_drift = std::max(largest_drift, d.g.drift);
        std::uniform_int_distribution<std::size_t> pick1(0, d.points.size() - 1);
        std::uniform_real_distribution<double> dist(0.8, 5.0);
        for (int t = 0; t < 3; ++t) {
          const P shift =
              shift_to_distance(rng, d.points[pick1(rng)], second[pick2(rng)], dist(rng));
          ASSERT_TRUE(agrees_with_complete(d.g, d.points, second, shift))
              << "far " << far << " round " << round;
        }
      }
      // The frame really drifted, and the table grew on the way.
      if (far > Real(0.0)) {
        EXPECT_GT(largest_drift, 1.0e-4);
      }
      EXPECT_GT(d.g.mask, first_mask);
    }
  }
}

// Pairs set up from every centre of the grid exactly at the capture and
// contact distances, and one unit in the last place either side, along
// each axis; all must be answered as the complete search answers them.
template <class Real>
void expect_axis_pairs_agree(const CellGrid& g, const Points<Real>& first) {
  using P = Point3T<Real>;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const P p = first[i];
    for (const Real gap : {Real(4.0), Real(2.0)}) {
      for (int axis = 0; axis < 3; ++axis) {
        for (const Real sign : {Real(1.0), -Real(1.0)}) {
          P q = p;
          Real& c = axis == 0 ? q.x : axis == 1 ? q.y : q.z;
          const Real at = c + sign * gap;
          for (const Real v : {down(at), at, up(at)}) {
            c = v;
            ASSERT_TRUE(agrees_with_complete(g, first, Points<Real>{q}, P{})) << i;
          }
        }
      }
    }
  }
}

TYPED_TEST(NearPairs, DriftedGridFindsPairsAtTheCaptureAndContactDistances) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // Centres so far out that one recentring moves each by up to an eighth:
  // far more than the reach's own allowance for rounding (2^29 times
  // farther out in double).
  std::mt19937 rng(4242);
  Points<Real> start = cloud<Real>(rng, 400, 12.0);
  const Real far = single<Real> ? Real(3.0e6) : Real(3.0e6) * Real(0x1p29);
  for (P& p : start) p = {p.x + far, p.y - far, p.z + far};
  DriftingGrid d(start, false);
  for (int round = 0; round < 3; ++round) d.recentre(P{Real(30.3), -Real(20.15), Real(10.4)});
  ASSERT_GT(d.g.drift, 0.05);
  expect_axis_pairs_agree(d.g, d.points);
  // New centres filed in the drifted frame until the table grows and
  // refiles everything where it now stands, offset and all.
  const std::uint32_t mask = d.g.mask;
  while (d.g.mask == mask) {
    const P u = random_direction<Real>(rng);
    const P& base = d.points[d.points.size() / 2];
    d.insert({base.x + Real(8.0) * u.x, base.y + Real(8.0) * u.y, base.z + Real(8.0) * u.z});
  }
  EXPECT_EQ(d.g.drift, 0.0);
  expect_axis_pairs_agree(d.g, d.points);
}

TYPED_TEST(NearPairs, TableGrowsAsCentresAreFiledOneByOne) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(8080);
  const Points<Real> cluster = touching_cluster<Real>(rng, 2500, 2);
  CellGrid& g = shared_grid();
  grid_clear(g, 1);
  const std::uint32_t small_mask = g.mask;
  const Points<Real> second = touching_cluster<Real>(rng, 20, 1);
  std::uniform_int_distribution<int> pick2(0, 19);
  std::uniform_real_distribution<double> dist(0.8, 5.0);
  for (std::int32_t i = 0; i < 2500; ++i) {
    grid_insert<Real>(g, cluster, i);
    if (i % 97 == 0 || i < 70) {
      const Points<Real> filed(cluster.begin(), cluster.begin() + i + 1);
      std::uniform_int_distribution<int> pick1(0, i);
      const P shift = shift_to_distance(rng, filed[pick1(rng)], second[pick2(rng)], dist(rng));
      ASSERT_TRUE(agrees_with_complete(g, filed, second, shift)) << i;
    }
  }
  EXPECT_GT(g.mask, 16 * small_mask);  // grown several times
}

TYPED_TEST(NearPairs, GridOfFullCapacity) {
  using Real = TypeParam;
  using P = Point3T<Real>;
  // npd centres at about the density of a compact aggregate.
  std::mt19937 rng(80000);
  const Points<Real> first = cloud<Real>(rng, npd, 60.0);
  CellGrid& g = shared_grid();
  grid_build<Real>(g, first, npd);
  const Points<Real> second = touching_cluster<Real>(rng, 12, 1);
  std::uniform_int_distribution<int> pick1(0, npd - 1), pick2(0, 11);
  std::uniform_real_distribution<double> dist(0.3, 4.5);
  for (int t = 0; t < 40; ++t) {
    const P shift = shift_to_distance(rng, first[pick1(rng)], second[pick2(rng)], dist(rng));
    ASSERT_TRUE(agrees_with_complete(g, first, second, shift)) << t;
  }
}

}  // namespace
