// Blocked arcs of a candidate's contact circle: every azimuth that they
// report blocked must give a trial point that the overlap test rejects
// (squared distance below the overlap threshold, 3.999 in float and
// 3.999996 in double, from some nearby monomer), so that a trial counted as
// failed without forming its point would have failed anyway. The circles
// are built the way monomer sticking builds them, in both working
// precisions.

#include "aggregation/contact_circle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "aggregation/candidate_band.h"
#include "random/ran3.h"
#include "random_clusters.h"

using namespace aggregate::detail;

namespace {

using random_clusters::random_direction;
using random_clusters::touching_cluster;
template <class Real>
using Points = std::vector<Point3T<Real>>;
using Indices = std::vector<std::int32_t>;

template <class Real>
class ContactCircleArcs : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(ContactCircleArcs, Precisions);

template <class Real>
constexpr Real inf = std::numeric_limits<Real>::infinity();

template <class Real>
constexpr bool single = std::is_same_v<Real, float>;

// Azimuth of a trial from its draw: the draw times 2 pi in Real.
template <class Real>
Real trial_azimuth(float r) {
  return static_cast<Real>(r) * (single<Real> ? Real(6.2831855f) : Real(6.283185307179586));
}

// The overlap bound on the squared distance.
template <class Real>
constexpr Real bound2 = single<Real> ? Real(3.999f) : Real(3.999996);

template <class Real>
Real radius2(const Point3T<Real>& p) {
  return p.x * p.x + p.y * p.y + p.z * p.z;
}

// The overlap test of a trial point against one monomer, in Real.
template <class Real>
bool overlaps_one(const Point3T<Real>& m, const Point3T<Real>& p) {
  const Real dx = p.x - m.x;
  const Real dy = p.y - m.y;
  const Real dz = p.z - m.z;
  return dx * dx + dy * dy + dz * dz < bound2<Real>;
}

template <class Real>
bool overlaps_any(const Points<Real>& cluster, std::span<const std::int32_t> near,
                  const Point3T<Real>& p) {
  if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) return true;
  for (const std::int32_t i : near) {
    if (overlaps_one(cluster[static_cast<std::size_t>(i)], p)) return true;
  }
  return false;
}

// The contact circle of candidate pj for a new monomer rn from the centre,
// formed in Real step by step as monomer sticking forms it. False when
// the candidate would be skipped (rn + rj < 2).
template <class Real>
bool circle_of(const Point3T<Real>& pj, Real rn, ContactCircle<Real>& c) {
  const Real rj = std::sqrt(radius2(pj));
  if (rn + rj < Real(2)) return false;
  c = contact_circle(pj, rj, rn, rn * rn);
  return true;
}

template <class Real>
bool touchable(Real rn, const Point3T<Real>& p) {
  return ::touchable(rn, std::sqrt(radius2(p)));
}

// The monomers within 4.5 of centre p: those that can block its circle.
template <class Real>
Indices near_of(const Points<Real>& cluster, const Point3T<Real>& p) {
  Indices near;
  for (std::size_t i = 0; i < cluster.size(); ++i) {
    const Point3T<Real>& q = cluster[i];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    if (dx * dx + dy * dy + dz * dz <= 4.5 * 4.5) near.push_back(static_cast<std::int32_t>(i));
  }
  return near;
}

// Draws a trial can make: a stretch of the generator's stream, the two
// extreme draws, and an even grid of draws between them, in increasing
// order (the grid is what the search for arc edges walks along).
std::vector<float> draws_in_order(int grid) {
  std::vector<float> r;
  for (int k = 0; k <= grid; ++k) {
    const double t = static_cast<double>(k) / grid;
    const float v = static_cast<float>(ran3_lowest + t * (double{ran3_highest} - ran3_lowest));
    r.push_back(std::clamp(v, ran3_lowest, ran3_highest));
  }
  return r;
}

std::vector<float> stream_draws(std::int32_t seed, int n) {
  Ran3State g;
  std::int32_t s = seed;
  std::vector<float> r;
  for (int k = 0; k < n; ++k) r.push_back(ran3(g, s));
  return r;
}

// The blocked arcs, sized for npd monomers: one table, on the heap.
ContactArcs& arcs_table() {
  static const std::unique_ptr<ContactArcs> b = std::make_unique<ContactArcs>();
  return *b;
}

struct Tally {
  long samples = 0;       // azimuths tried
  long overlapping = 0;   // whose point the float test rejects
  long blocked = 0;       // reported blocked
  long edges = 0;         // arc edges located to the last bit of the draw
  long covered = 0;       // circles reported wholly blocked
  long circles = 0;
};

// Builds the arcs of circle c against `near` and checks every sampled
// azimuth, every arc edge found between neighbouring grid draws (to one
// unit in the last place of the draw), and the wholesale cover. Returns
// false at the first unsound answer, after reporting it.
template <class Real>
bool arcs_sound(const Points<Real>& cluster, const Indices& near, const ContactCircle<Real>& c,
                const std::vector<float>& grid, const std::vector<float>& extra, Tally& t) {
  const auto azimuth = trial_azimuth<Real>;
  arcs_build<Real>(arcs_table(), c, cluster, near);
  ++t.circles;
  auto check = [&](float r, bool count) {
    const Real phi = azimuth(r);
    const bool b = arcs_blocked(arcs_table(), phi);
    const Point3T<Real> p = circle_point(c, phi);
    const bool o = overlaps_any(cluster, near, p);
    if (count) {
      ++t.samples;
      t.overlapping += o;
      t.blocked += b;
    }
    if (b && !o) {
      ADD_FAILURE() << "azimuth " << phi << " (draw " << r << ") reported blocked but the point ("
                    << p.x << "," << p.y << "," << p.z << ") is free; circle zpp " << c.zpp
                    << " rsp " << c.rsp << " ctj " << c.ctj << " stj " << c.stj << " cphij "
                    << c.cphij << " sphij " << c.sphij;
      return false;
    }
    return true;
  };
  for (const float r : extra) {
    if (!check(r, true)) return false;
  }
  bool before = arcs_blocked(arcs_table(), azimuth(grid.front()));
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (!check(grid[k], true)) return false;
    const bool now = arcs_blocked(arcs_table(), azimuth(grid[k]));
    if (k > 0 && now != before) {
      // An arc edge lies between the two draws: close in on it bit by bit.
      std::uint32_t lo = std::bit_cast<std::uint32_t>(grid[k - 1]);
      std::uint32_t hi = std::bit_cast<std::uint32_t>(grid[k]);
      while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (arcs_blocked(arcs_table(), azimuth(std::bit_cast<float>(mid))) == before) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      ++t.edges;
      if (!check(std::bit_cast<float>(lo), false) || !check(std::bit_cast<float>(hi), false)) {
        return false;
      }
    }
    before = now;
  }
  if (arcs_cover(arcs_table(), azimuth(ran3_lowest), azimuth(ran3_highest))) {
    ++t.covered;
    for (const float r : grid) {
      if (!arcs_blocked(arcs_table(), azimuth(r))) {
        ADD_FAILURE() << "circle reported wholly blocked, but draw " << r << " is not";
        return false;
      }
    }
    for (const float r : extra) {
      if (!arcs_blocked(arcs_table(), azimuth(r))) {
        ADD_FAILURE() << "circle reported wholly blocked, but draw " << r << " is not";
        return false;
      }
    }
  }
  return true;
}

// Target distances for a cluster: inside it, through its outer monomers,
// and just outside, as monomer sticking reaches them.
template <class Real>
std::vector<Real> target_distances(const Points<Real>& cluster, std::mt19937& rng, int n) {
  Real rmax = Real(0);
  for (const Point3T<Real>& p : cluster) rmax = std::max(rmax, std::sqrt(radius2(p)));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Real> rn;
  for (int k = 0; k < n; ++k) {
    rn.push_back(static_cast<Real>(std::max(0.05, (rmax + 2.0) * u(rng))));
  }
  rn.push_back(rmax + static_cast<Real>(1.8));
  rn.push_back(rmax + Real(2));
  return rn;
}

template <class Real>
struct ClusterCase {
  const char* what;
  Points<Real> cluster;
};

template <class Real>
std::vector<ClusterCase<Real>> random_clusters_of_several_shapes() {
  std::mt19937 rng(3131);
  std::vector<ClusterCase<Real>> v;
  v.push_back({"a few monomers", touching_cluster<Real>(rng, 6, 1)});
  v.push_back({"open cluster of 60", touching_cluster<Real>(rng, 60, 1)});
  v.push_back({"compact cluster of 120", touching_cluster<Real>(rng, 120, 8)});
  v.push_back({"open cluster of 600", touching_cluster<Real>(rng, 600, 1)});
  v.push_back({"compact cluster of 1500", touching_cluster<Real>(rng, 1500, 4)});
  // A simple cubic lattice of touching monomers, and the same jittered.
  Points<Real> lattice, jittered;
  std::normal_distribution<double> jitter(0.0, 0.05);
  for (int i = -4; i <= 4; ++i) {
    for (int j = -4; j <= 4; ++j) {
      for (int k = -4; k <= 4; ++k) {
        const Point3T<Real> p{Real(2) * static_cast<Real>(i), Real(2) * static_cast<Real>(j),
                              Real(2) * static_cast<Real>(k)};
        lattice.push_back(p);
        jittered.push_back({static_cast<Real>(p.x * 1.05 + jitter(rng)),
                            static_cast<Real>(p.y * 1.05 + jitter(rng)),
                            static_cast<Real>(p.z * 1.05 + jitter(rng))});
      }
    }
  }
  v.push_back({"cubic lattice of touching monomers", lattice});
  v.push_back({"jittered lattice", jittered});
  return v;
}

TYPED_TEST(ContactCircleArcs, BlockedAzimuthsOverlapInRandomClusters) {
  using Real = TypeParam;
  const std::vector<float> grid = draws_in_order(2048);
  const std::vector<float> stream = stream_draws(271828, 400);
  std::mt19937 rng(55);
  for (const ClusterCase<Real>& cc : random_clusters_of_several_shapes<Real>()) {
    SCOPED_TRACE(cc.what);
    Tally t;
    for (const Real rn : target_distances(cc.cluster, rng, 12)) {
      int tried = 0;
      for (std::size_t j = 0; j < cc.cluster.size() && tried < 25; ++j) {
        const Point3T<Real>& pj = cc.cluster[j];
        if (!touchable(rn, pj)) continue;
        ContactCircle<Real> c;
        if (!circle_of(pj, rn, c)) continue;
        ++tried;
        ASSERT_TRUE(arcs_sound(cc.cluster, near_of(cc.cluster, pj), c, grid, stream, t))
            << "candidate " << j << " rn " << rn;
      }
    }
    EXPECT_GT(t.circles, 50);
    EXPECT_GT(t.edges, 20);  // the edge search really ran
  }
}

TYPED_TEST(ContactCircleArcs, ArcsBlockMostOverlappingAzimuthsOfADenseCluster) {
  // Not useless: in a dense cluster nearly every trial that overlaps is
  // known to overlap from the arcs alone, and some circles are wholly
  // blocked.
  using Real = TypeParam;
  const std::vector<float> grid = draws_in_order(1024);
  std::mt19937 rng(89);
  for (const ClusterCase<Real>& cc : random_clusters_of_several_shapes<Real>()) {
    if (cc.cluster.size() < 100) continue;
    SCOPED_TRACE(cc.what);
    Tally t;
    for (const Real rn : target_distances(cc.cluster, rng, 10)) {
      int tried = 0;
      for (std::size_t j = 0; j < cc.cluster.size() && tried < 30; ++j) {
        const Point3T<Real>& pj = cc.cluster[j];
        if (!touchable(rn, pj)) continue;
        ContactCircle<Real> c;
        if (!circle_of(pj, rn, c)) continue;
        ++tried;
        ASSERT_TRUE(arcs_sound(cc.cluster, near_of(cc.cluster, pj), c, grid, {}, t));
      }
    }
    ASSERT_GT(t.overlapping, 1000);
    EXPECT_GE(static_cast<double>(t.blocked) / static_cast<double>(t.overlapping), 0.98)
        << t.blocked << " of " << t.overlapping << " overlapping azimuths blocked";
    if (std::string(cc.what).find("compact") != std::string::npos ||
        std::string(cc.what).find("lattice") != std::string::npos) {
      EXPECT_GT(t.covered, 0);
    }
  }
}

TYPED_TEST(ContactCircleArcs, CandidateAloneBlocksOnlyWhereItsCircleReachesIt) {
  // The circle lies at the contact distance 2 from its own candidate, just
  // outside the overlap bound. Near the centre the circle of Real keeps to
  // that within far less than the margin: every point is free and the arcs
  // of the candidate alone must leave every azimuth to the exact test. Far
  // out, the law of cosines in Real moves the circle by more than the
  // margin, into the candidate, and the arcs must follow the points as Real
  // forms them, not the exact circle. In float that happens from a few
  // hundred radii out, in double from some 10^5. Includes the edges of the
  // candidate tests, where the circle shrinks to a point.
  using Real = TypeParam;
  const std::vector<float> grid = draws_in_order(1024);
  std::mt19937 rng(7);
  const std::vector<double> fars = single<Real> ? std::vector<double>{0.0, 3.0, 50.0, 2000.0, 7.0e4}
                                                : std::vector<double>{0.0, 3.0, 50.0, 2000.0,
                                                                      7.0e4, 3.0e6, 1.0e8};
  const double tight_up_to = single<Real> ? 50.0 : 7.0e4;
  for (const double far : fars) {
    SCOPED_TRACE(testing::Message() << "candidate about " << far << " from the centre");
    Tally t;
    for (int k = 0; k < 40; ++k) {
      const Point3T<Real> u = random_direction<Real>(rng);
      std::uniform_real_distribution<double> a(0.0, 1.0);
      const Real rj = static_cast<Real>(far + 3.0 * a(rng));
      const Point3T<Real> pj{rj * u.x, rj * u.y, rj * u.z};
      const Real r = std::sqrt(radius2(pj));
      const Real two = Real(2);
      for (const Real rn : {r + two, r - two, two - r, std::nextafter(r + two, Real(0)),
                            r + Real(1), r - Real(0.5), static_cast<Real>(r + 4.0 * a(rng) - 2.0)}) {
        if (!(rn > Real(0)) || !touchable(rn, pj)) continue;
        ContactCircle<Real> c;
        if (!circle_of(pj, rn, c)) continue;
        const Points<Real> cluster{pj};
        const Indices near{0};
        ASSERT_TRUE(arcs_sound(cluster, near, c, grid, {}, t)) << "rj " << r << " rn " << rn;
      }
    }
    EXPECT_GT(t.circles, 100);
    if (far <= tight_up_to) {
      EXPECT_EQ(t.overlapping, 0);  // the tight case: every point about 2 away
      EXPECT_EQ(t.blocked, 0);
    } else {
      // The margin grows with the rounding of the coordinates, so fewer of
      // the overlapping azimuths are certain far out; still a good part.
      EXPECT_GT(t.overlapping, 0);
      EXPECT_GE(static_cast<double>(t.blocked), 0.5 * static_cast<double>(t.overlapping));
    }
  }
}

// A neighbour placed at distance d, along the candidate's direction, from
// the point of the circle at azimuth phi0: the circle comes nearest to it
// at phi0, exactly d away in exact arithmetic.
template <class Real>
Point3T<Real> beside_circle(const ContactCircle<Real>& c, Real phi0, double d) {
  const Point3T<Real> p = circle_point(c, phi0);
  const double axis[3] = {double{c.stj} * c.cphij, double{c.stj} * c.sphij, double{c.ctj}};
  return {static_cast<Real>(p.x + d * axis[0]), static_cast<Real>(p.y + d * axis[1]),
          static_cast<Real>(p.z + d * axis[2])};
}

TYPED_TEST(ContactCircleArcs, NeighboursAtAndAroundTheOverlapBound) {
  // A candidate and one neighbour whose sphere the circle grazes: at
  // distances just inside and just outside the root of the overlap bound
  // and at the contact distance 2, so that the arcs, if any, are slivers
  // whose edges are all rounding.
  using Real = TypeParam;
  const std::vector<float> grid = draws_in_order(4096);
  const double bound = std::sqrt(static_cast<double>(bound2<Real>));
  std::mt19937 rng(2718);
  Tally t;
  for (const double far : {0.0, 10.0, 300.0, 1.0e4}) {
    for (int k = 0; k < 12; ++k) {
      const Point3T<Real> u = random_direction<Real>(rng);
      const Real rj = static_cast<Real>(far + 2.5);
      const Point3T<Real> pj{rj * u.x, rj * u.y, rj * u.z};
      const Real rn = std::sqrt(radius2(pj)) + static_cast<Real>(1.3);
      ContactCircle<Real> c;
      ASSERT_TRUE(circle_of(pj, rn, c));
      std::uniform_real_distribution<double> a(0.0, 6.283);
      const Real phi0 = static_cast<Real>(a(rng));
      for (const double d : {1.9, 1.99, bound - 1e-4, bound - 1e-6, bound - 1e-9, bound,
                             bound + 1e-9, bound + 1e-6, bound + 1e-4, 2.0, 2.001}) {
        for (const double side : {1.0, -1.0}) {
          const Points<Real> cluster{pj, beside_circle(c, phi0, side * d)};
          const Indices near{0, 1};
          ASSERT_TRUE(arcs_sound(cluster, near, c, grid, {}, t))
              << "distance " << d << " far " << far;
        }
      }
    }
  }
  EXPECT_GT(t.blocked, 0);
  EXPECT_GT(t.edges, 50);
}

TYPED_TEST(ContactCircleArcs, ATrialPointExactlyAtTheOverlapBoundIsNotBlocked) {
  // A neighbour whose squared distance from the trial point at one azimuth
  // comes out exactly the overlap bound in Real: that point is free (the
  // test is strict), so its azimuth must not be reported blocked.
  using Real = TypeParam;
  using P = Point3T<Real>;
  std::mt19937 rng(1999);
  int found = 0;
  for (int k = 0; k < 60; ++k) {
    const P u = random_direction<Real>(rng);
    std::uniform_real_distribution<double> a(0.0, 1.0);
    const Real rj = static_cast<Real>(1.0 + 40.0 * a(rng));
    const P pj{rj * u.x, rj * u.y, rj * u.z};
    const Real rn = std::sqrt(radius2(pj)) + static_cast<Real>(3.0 * a(rng) - 1.5);
    ContactCircle<Real> c;
    if (!(rn > Real(0)) || !circle_of(pj, rn, c)) continue;
    const float r = static_cast<float>(ran3_lowest + a(rng) * (ran3_highest - ran3_lowest));
    const Real phi = trial_azimuth<Real>(r);
    const P p = circle_point(c, phi);
    const P start = beside_circle(c, phi, std::sqrt(static_cast<double>(bound2<Real>)));
    // Nudge the neighbour until the squared distance in Real is the bound.
    bool hit = false;
    P q = start;
    for (int i = -12; i <= 12 && !hit; ++i) {
      for (int j = -12; j <= 12 && !hit; ++j) {
        for (int m = -12; m <= 12 && !hit; ++m) {
          q = start;
          for (int s = 0; s < std::abs(i); ++s) q.x = std::nextafter(q.x, i > 0 ? inf<Real> : -inf<Real>);
          for (int s = 0; s < std::abs(j); ++s) q.y = std::nextafter(q.y, j > 0 ? inf<Real> : -inf<Real>);
          for (int s = 0; s < std::abs(m); ++s) q.z = std::nextafter(q.z, m > 0 ? inf<Real> : -inf<Real>);
          const Real dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
          hit = dx * dx + dy * dy + dz * dz == bound2<Real>;
        }
      }
    }
    if (!hit) continue;
    ++found;
    const Points<Real> cluster{pj, q};
    const Indices near{0, 1};
    ASSERT_FALSE(overlaps_any(cluster, near, p));
    arcs_build<Real>(arcs_table(), c, cluster, near);
    EXPECT_FALSE(arcs_blocked(arcs_table(), phi)) << "draw " << r << " rn " << rn;
  }
  EXPECT_GT(found, 20);
}

TYPED_TEST(ContactCircleArcs, NeighbourTouchingTheCandidate) {
  // Pairs of touching monomers (centres exactly 2 apart along an axis, and
  // 2 apart up to rounding in random directions), with target distances
  // that put the candidate's circle through the neighbour's sphere.
  using Real = TypeParam;
  using P = Point3T<Real>;
  const std::vector<float> grid = draws_in_order(2048);
  std::mt19937 rng(42);
  Tally t;
  std::vector<std::pair<P, P>> pairs = {
      {{0, 0, 5}, {2, 0, 5}}, {{3, 0, 0}, {3, 2, 0}}, {{0, -4, 0}, {0, -4, -2}},
      {{1, 1, 1}, {3, 1, 1}}, {{-6, 0, 0}, {-4, 0, 0}}};
  for (int k = 0; k < 40; ++k) {
    const P u = random_direction<Real>(rng), v = random_direction<Real>(rng);
    std::uniform_real_distribution<double> a(0.5, 30.0);
    const double r = a(rng);
    const P pj{static_cast<Real>(r * u.x), static_cast<Real>(r * u.y), static_cast<Real>(r * u.z)};
    pairs.push_back({pj, {pj.x + Real(2) * v.x, pj.y + Real(2) * v.y, pj.z + Real(2) * v.z}});
  }
  for (const auto& [pj, pk] : pairs) {
    const Real rj = std::sqrt(radius2(pj)), rk = std::sqrt(radius2(pk));
    for (const Real rn : {rk, rj, rj + Real(1), rj + Real(2), std::max(Real(0.1), rj - Real(1.5)),
                          rk + Real(1.9), Real(0.5) * (rj + rk)}) {
      if (!touchable(rn, pj)) continue;
      ContactCircle<Real> c;
      if (!circle_of(pj, rn, c)) continue;
      const Points<Real> cluster{pj, pk};
      const Indices near{0, 1};
      ASSERT_TRUE(arcs_sound(cluster, near, c, grid, {}, t)) << "rn " << rn;
    }
  }
  EXPECT_GT(t.blocked, 0);
  EXPECT_GT(t.overlapping, t.blocked / 2);
}

TYPED_TEST(ContactCircleArcs, ClustersFarFromTheCentre) {
  // Large target distances round the trial point coarsely; the arcs must
  // shrink with the rounding. Small clusters placed far out along random
  // directions, candidates from them.
  using Real = TypeParam;
  const std::vector<float> grid = draws_in_order(2048);
  std::mt19937 rng(1234);
  Tally t;
  for (const double far : {1.0e3, 3.0e4, 1.0e5, 4.0e5}) {
    for (int k = 0; k < 4; ++k) {
      const Point3T<Real> u = random_direction<Real>(rng);
      Points<Real> cluster = touching_cluster<Real>(rng, 80, 4);
      for (Point3T<Real>& p : cluster) {
        p = {static_cast<Real>(p.x + far * u.x), static_cast<Real>(p.y + far * u.y),
             static_cast<Real>(p.z + far * u.z)};
      }
      std::uniform_real_distribution<double> off(-2.0, 2.0);
      for (std::size_t j = 0; j < cluster.size(); j += 7) {
        const Point3T<Real>& pj = cluster[j];
        const Real rn = std::sqrt(radius2(pj)) + static_cast<Real>(off(rng));
        ContactCircle<Real> c;
        if (!circle_of(pj, rn, c)) continue;
        ASSERT_TRUE(arcs_sound(cluster, near_of(cluster, pj), c, grid, {}, t))
            << "far " << far << " candidate " << j;
      }
    }
  }
  EXPECT_GT(t.blocked, 1000);
}

// Merged arcs, a few or many, touching or apart: an azimuth is blocked
// exactly when one of them holds it strictly inside, at their ends, just
// beside them and between them, by the scan of few arcs and by the search
// of many alike, one azimuth at a time and many at once (arcs_free, which
// lists the free ones in order); with every azimuth blocked, none is free.
TYPED_TEST(ContactCircleArcs, BlockedIsHeldStrictlyInsideSomeArc) {
  using Real = TypeParam;
  std::mt19937 rng(515);
  std::uniform_real_distribution<double> len(1.0e-6, 0.3);
  for (const std::int32_t count : {1, 2, 7, 8, 9, 10, 40}) {
    ContactArcs& b = arcs_table();
    b.all_blocked = false;
    double at = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
      const double lo = k % 3 == 1 ? at : at + len(rng);  // every third touches the one before
      at = lo + len(rng);
      b.arcs[static_cast<std::size_t>(k)] = ContactArcs::Arc{lo, at};
    }
    b.count = count;
    std::vector<Real> probes;
    for (std::int32_t k = 0; k < count; ++k) {
      for (const double end : {b.arcs[static_cast<std::size_t>(k)].lo, b.arcs[static_cast<std::size_t>(k)].hi}) {
        const Real e = static_cast<Real>(end);
        probes.insert(probes.end(), {e, std::nextafter(e, -inf<Real>), std::nextafter(e, inf<Real>)});
      }
    }
    std::uniform_real_distribution<double> anywhere(-0.1, at + 0.1);
    for (int t = 0; t < 500; ++t) probes.push_back(static_cast<Real>(anywhere(rng)));
    probes.push_back(std::numeric_limits<Real>::quiet_NaN());
    std::vector<std::int32_t> free_expected;
    for (std::size_t k = 0; k < probes.size(); ++k) {
      const Real phi = probes[k];
      bool held = false;
      for (std::int32_t a = 0; a < count; ++a) {
        const ContactArcs::Arc& arc = b.arcs[static_cast<std::size_t>(a)];
        if (double{phi} > arc.lo && double{phi} < arc.hi) held = true;
      }
      ASSERT_EQ(arcs_blocked(b, phi), held) << count << " arcs, azimuth " << phi;
      if (!held) free_expected.push_back(static_cast<std::int32_t>(k));
    }
    std::vector<std::int32_t> free(probes.size());
    free.resize(static_cast<std::size_t>(arcs_free(b, std::span<const Real>(probes), free.data())));
    EXPECT_EQ(free, free_expected) << count << " arcs";
    b.all_blocked = true;
    EXPECT_EQ(arcs_free(b, std::span<const Real>(probes), free.data()), 0) << count << " arcs";
  }
}

}  // namespace
