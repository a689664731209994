// Blocked arcs of a candidate's contact circle: every azimuth that they
// report blocked must give a trial point that the float overlap test
// rejects (squared distance below 3.999 from some nearby monomer), so that
// a trial counted as failed without forming its point would have failed
// anyway. The circles are built the way monomer sticking builds them.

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
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "aggregation/candidate_band.h"
#include "random/ran3.h"
#include "random_clusters.h"

namespace {

using random_clusters::random_direction;
using random_clusters::touching_cluster;
using Points = std::vector<Point3>;
using Indices = std::vector<std::int32_t>;

constexpr float inf = std::numeric_limits<float>::infinity();


float radius2(const Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

// The float overlap test of a trial point against one monomer.
bool overlaps_one(const Point3& m, const Point3& p) {
  const float dx = p.x - m.x;
  const float dy = p.y - m.y;
  const float dz = p.z - m.z;
  return dx * dx + dy * dy + dz * dz < 3.999f;
}

bool overlaps_any(const Points& cluster, std::span<const std::int32_t> near, const Point3& p) {
  if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) return true;
  for (const std::int32_t i : near) {
    if (overlaps_one(cluster[static_cast<std::size_t>(i)], p)) return true;
  }
  return false;
}

// The contact circle of candidate pj for a new monomer rn from the centre,
// formed in floats step by step as monomer sticking forms it. False when
// the candidate would be skipped (rn + rj < 2).
bool circle_of(const Point3& pj, float rn, ContactCircle& c) {
  const float rj = std::sqrt(radius2(pj));
  if (rn + rj < 2.0f) return false;
  c = contact_circle(pj, rj, rn, rn * rn);
  return true;
}

bool touchable(float rn, const Point3& p) { return ::touchable(rn, std::sqrt(radius2(p))); }

// The monomers within 4.5 of centre p: those that can block its circle.
Indices near_of(const Points& cluster, const Point3& p) {
  Indices near;
  for (std::size_t i = 0; i < cluster.size(); ++i) {
    const Point3& q = cluster[i];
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
bool arcs_sound(const Points& cluster, const Indices& near, const ContactCircle& c,
                const std::vector<float>& grid, const std::vector<float>& extra, Tally& t) {
  arcs_build(arcs_table(), c, cluster, near);
  ++t.circles;
  auto check = [&](float r, bool count) {
    const float phi = azimuth(r);
    const bool b = arcs_blocked(arcs_table(), phi);
    const Point3 p = circle_point(c, phi);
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
std::vector<float> target_distances(const Points& cluster, std::mt19937& rng, int n) {
  float rmax = 0.0f;
  for (const Point3& p : cluster) rmax = std::max(rmax, std::sqrt(radius2(p)));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<float> rn;
  for (int k = 0; k < n; ++k) {
    rn.push_back(static_cast<float>(std::max(0.05, (rmax + 2.0) * u(rng))));
  }
  rn.push_back(rmax + 1.8f);
  rn.push_back(rmax + 2.0f);
  return rn;
}

struct ClusterCase {
  const char* what;
  Points cluster;
};

std::vector<ClusterCase> random_clusters_of_several_shapes() {
  std::mt19937 rng(3131);
  std::vector<ClusterCase> v;
  v.push_back({"a few monomers", touching_cluster(rng, 6, 1)});
  v.push_back({"open cluster of 60", touching_cluster(rng, 60, 1)});
  v.push_back({"compact cluster of 120", touching_cluster(rng, 120, 8)});
  v.push_back({"open cluster of 600", touching_cluster(rng, 600, 1)});
  v.push_back({"compact cluster of 1500", touching_cluster(rng, 1500, 4)});
  // A simple cubic lattice of touching monomers, and the same jittered.
  Points lattice, jittered;
  std::normal_distribution<double> jitter(0.0, 0.05);
  for (int i = -4; i <= 4; ++i) {
    for (int j = -4; j <= 4; ++j) {
      for (int k = -4; k <= 4; ++k) {
        const Point3 p{2.0f * static_cast<float>(i), 2.0f * static_cast<float>(j),
                       2.0f * static_cast<float>(k)};
        lattice.push_back(p);
        jittered.push_back({static_cast<float>(p.x * 1.05 + jitter(rng)),
                            static_cast<float>(p.y * 1.05 + jitter(rng)),
                            static_cast<float>(p.z * 1.05 + jitter(rng))});
      }
    }
  }
  v.push_back({"cubic lattice of touching monomers", lattice});
  v.push_back({"jittered lattice", jittered});
  return v;
}

TEST(ContactCircle, BlockedAzimuthsOverlapInRandomClusters) {
  const std::vector<float> grid = draws_in_order(2048);
  const std::vector<float> stream = stream_draws(271828, 400);
  std::mt19937 rng(55);
  for (const ClusterCase& cc : random_clusters_of_several_shapes()) {
    SCOPED_TRACE(cc.what);
    Tally t;
    for (const float rn : target_distances(cc.cluster, rng, 12)) {
      int tried = 0;
      for (std::size_t j = 0; j < cc.cluster.size() && tried < 25; ++j) {
        const Point3& pj = cc.cluster[j];
        if (!touchable(rn, pj)) continue;
        ContactCircle c;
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

TEST(ContactCircle, ArcsBlockMostOverlappingAzimuthsOfADenseCluster) {
  // Not useless: in a dense cluster nearly every trial that overlaps is
  // known to overlap from the arcs alone, and some circles are wholly
  // blocked.
  const std::vector<float> grid = draws_in_order(1024);
  std::mt19937 rng(89);
  for (const ClusterCase& cc : random_clusters_of_several_shapes()) {
    if (cc.cluster.size() < 100) continue;
    SCOPED_TRACE(cc.what);
    Tally t;
    for (const float rn : target_distances(cc.cluster, rng, 10)) {
      int tried = 0;
      for (std::size_t j = 0; j < cc.cluster.size() && tried < 30; ++j) {
        const Point3& pj = cc.cluster[j];
        if (!touchable(rn, pj)) continue;
        ContactCircle c;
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

TEST(ContactCircle, CandidateAloneBlocksOnlyWhereItsFloatCircleReachesIt) {
  // The circle lies at the contact distance 2 from its own candidate, just
  // outside the overlap bound sqrt(3.999). Near the centre the float circle
  // keeps to that within far less than the margin: every point is free and
  // the arcs of the candidate alone must leave every azimuth to the exact
  // test. Far out, the law of cosines in floats moves the circle by more
  // than the margin, into the candidate, and the arcs must follow the float
  // points, not the exact circle. Includes the edges of the candidate
  // tests, where the circle shrinks to a point.
  const std::vector<float> grid = draws_in_order(1024);
  std::mt19937 rng(7);
  for (const double far : {0.0, 3.0, 50.0, 2000.0, 7.0e4}) {
    SCOPED_TRACE(testing::Message() << "candidate about " << far << " from the centre");
    Tally t;
    for (int k = 0; k < 40; ++k) {
      const Point3 u = random_direction(rng);
      std::uniform_real_distribution<double> a(0.0, 1.0);
      const float rj = static_cast<float>(far + 3.0 * a(rng));
      const Point3 pj{rj * u.x, rj * u.y, rj * u.z};
      const float r = std::sqrt(radius2(pj));
      for (const float rn : {r + 2.0f, r - 2.0f, 2.0f - r, std::nextafter(r + 2.0f, 0.0f),
                             r + 1.0f, r - 0.5f, static_cast<float>(r + 4.0 * a(rng) - 2.0)}) {
        if (!(rn > 0.0f) || !touchable(rn, pj)) continue;
        ContactCircle c;
        if (!circle_of(pj, rn, c)) continue;
        const Points cluster{pj};
        const Indices near{0};
        ASSERT_TRUE(arcs_sound(cluster, near, c, grid, {}, t)) << "rj " << r << " rn " << rn;
      }
    }
    EXPECT_GT(t.circles, 100);
    if (far <= 50.0) {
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
Point3 beside_circle(const ContactCircle& c, float phi0, double d) {
  const Point3 p = circle_point(c, phi0);
  const double axis[3] = {double{c.stj} * c.cphij, double{c.stj} * c.sphij, double{c.ctj}};
  return {static_cast<float>(p.x + d * axis[0]), static_cast<float>(p.y + d * axis[1]),
          static_cast<float>(p.z + d * axis[2])};
}

TEST(ContactCircle, NeighboursAtAndAroundTheOverlapBound) {
  // A candidate and one neighbour whose sphere the circle grazes: at
  // distances just inside and just outside sqrt(3.999) and at the contact
  // distance 2, so that the arcs, if any, are slivers whose edges are all
  // rounding.
  const std::vector<float> grid = draws_in_order(4096);
  const double bound = std::sqrt(static_cast<double>(3.999f));
  std::mt19937 rng(2718);
  Tally t;
  for (const double far : {0.0, 10.0, 300.0, 1.0e4}) {
    for (int k = 0; k < 12; ++k) {
      const Point3 u = random_direction(rng);
      const float rj = static_cast<float>(far + 2.5);
      const Point3 pj{rj * u.x, rj * u.y, rj * u.z};
      const float rn = std::sqrt(radius2(pj)) + 1.3f;
      ContactCircle c;
      ASSERT_TRUE(circle_of(pj, rn, c));
      std::uniform_real_distribution<double> a(0.0, 6.283);
      const float phi0 = static_cast<float>(a(rng));
      for (const double d : {1.9, 1.99, bound - 1e-4, bound - 1e-6, bound, bound + 1e-6,
                             bound + 1e-4, 2.0, 2.001}) {
        for (const double side : {1.0, -1.0}) {
          const Points cluster{pj, beside_circle(c, phi0, side * d)};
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

TEST(ContactCircle, ATrialPointExactlyAtTheOverlapBoundIsNotBlocked) {
  // A neighbour whose squared distance from the trial point at one azimuth
  // comes out exactly 3.999 in floats: that point is free (the test is
  // strict), so its azimuth must not be reported blocked.
  std::mt19937 rng(1999);
  int found = 0;
  for (int k = 0; k < 60; ++k) {
    const Point3 u = random_direction(rng);
    std::uniform_real_distribution<double> a(0.0, 1.0);
    const float rj = static_cast<float>(1.0 + 40.0 * a(rng));
    const Point3 pj{rj * u.x, rj * u.y, rj * u.z};
    const float rn = std::sqrt(radius2(pj)) + static_cast<float>(3.0 * a(rng) - 1.5);
    ContactCircle c;
    if (!(rn > 0.0f) || !circle_of(pj, rn, c)) continue;
    const float r = static_cast<float>(ran3_lowest + a(rng) * (ran3_highest - ran3_lowest));
    const float phi = azimuth(r);
    const Point3 p = circle_point(c, phi);
    const Point3 start = beside_circle(c, phi, std::sqrt(3.999));
    // Nudge the neighbour until the float squared distance is 3.999.
    bool hit = false;
    Point3 q = start;
    for (int i = -12; i <= 12 && !hit; ++i) {
      for (int j = -12; j <= 12 && !hit; ++j) {
        for (int m = -12; m <= 12 && !hit; ++m) {
          q = start;
          for (int s = 0; s < std::abs(i); ++s) q.x = std::nextafter(q.x, i > 0 ? inf : -inf);
          for (int s = 0; s < std::abs(j); ++s) q.y = std::nextafter(q.y, j > 0 ? inf : -inf);
          for (int s = 0; s < std::abs(m); ++s) q.z = std::nextafter(q.z, m > 0 ? inf : -inf);
          const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
          hit = dx * dx + dy * dy + dz * dz == 3.999f;
        }
      }
    }
    if (!hit) continue;
    ++found;
    const Points cluster{pj, q};
    const Indices near{0, 1};
    ASSERT_FALSE(overlaps_any(cluster, near, p));
    arcs_build(arcs_table(), c, cluster, near);
    EXPECT_FALSE(arcs_blocked(arcs_table(), phi)) << "draw " << r << " rn " << rn;
  }
  EXPECT_GT(found, 20);
}

TEST(ContactCircle, NeighbourTouchingTheCandidate) {
  // Pairs of touching monomers (centres exactly 2 apart along an axis, and
  // 2 apart up to rounding in random directions), with target distances
  // that put the candidate's circle through the neighbour's sphere.
  const std::vector<float> grid = draws_in_order(2048);
  std::mt19937 rng(42);
  Tally t;
  std::vector<std::pair<Point3, Point3>> pairs = {
      {{0, 0, 5}, {2, 0, 5}}, {{3, 0, 0}, {3, 2, 0}}, {{0, -4, 0}, {0, -4, -2}},
      {{1, 1, 1}, {3, 1, 1}}, {{-6, 0, 0}, {-4, 0, 0}}};
  for (int k = 0; k < 40; ++k) {
    const Point3 u = random_direction(rng), v = random_direction(rng);
    std::uniform_real_distribution<double> a(0.5, 30.0);
    const double r = a(rng);
    const Point3 pj{static_cast<float>(r * u.x), static_cast<float>(r * u.y),
                    static_cast<float>(r * u.z)};
    pairs.push_back({pj, {pj.x + 2.0f * v.x, pj.y + 2.0f * v.y, pj.z + 2.0f * v.z}});
  }
  for (const auto& [pj, pk] : pairs) {
    const float rj = std::sqrt(radius2(pj)), rk = std::sqrt(radius2(pk));
    for (const float rn : {rk, rj, rj + 1.0f, rj + 2.0f, std::max(0.1f, rj - 1.5f), rk + 1.9f,
                           0.5f * (rj + rk)}) {
      if (!touchable(rn, pj)) continue;
      ContactCircle c;
      if (!circle_of(pj, rn, c)) continue;
      const Points cluster{pj, pk};
      const Indices near{0, 1};
      ASSERT_TRUE(arcs_sound(cluster, near, c, grid, {}, t)) << "rn " << rn;
    }
  }
  EXPECT_GT(t.blocked, 0);
  EXPECT_GT(t.overlapping, t.blocked / 2);
}

TEST(ContactCircle, ClustersFarFromTheCentre) {
  // Large target distances round the trial point coarsely; the arcs must
  // shrink with the rounding. Small clusters placed far out along random
  // directions, candidates from them.
  const std::vector<float> grid = draws_in_order(2048);
  std::mt19937 rng(1234);
  Tally t;
  for (const double far : {1.0e3, 3.0e4, 1.0e5, 4.0e5}) {
    for (int k = 0; k < 4; ++k) {
      const Point3 u = random_direction(rng);
      Points cluster = touching_cluster(rng, 80, 4);
      for (Point3& p : cluster) {
        p = {static_cast<float>(p.x + far * u.x), static_cast<float>(p.y + far * u.y),
             static_cast<float>(p.z + far * u.z)};
      }
      std::uniform_real_distribution<double> off(-2.0, 2.0);
      for (std::size_t j = 0; j < cluster.size(); j += 7) {
        const Point3& pj = cluster[j];
        const float rn = std::sqrt(radius2(pj)) + static_cast<float>(off(rng));
        ContactCircle c;
        if (!circle_of(pj, rn, c)) continue;
        ASSERT_TRUE(arcs_sound(cluster, near_of(cluster, pj), c, grid, {}, t))
            << "far " << far << " candidate " << j;
      }
    }
  }
  EXPECT_GT(t.blocked, 1000);
}

}  // namespace
