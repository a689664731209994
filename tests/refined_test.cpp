// The refined aggregation against what it promises, checked by an
// independent all-pairs computation on the doubles it builds: particle-
// cluster aggregates with every monomer within 1e-5 of contact with its
// nearest neighbour, no pair closer than 2 - 1e-5, one piece of contacts
// within 2.001, and the radius of gyration on the law within 1e-4; what
// holds for cluster-cluster aggregates; bit-for-bit reproducibility; and
// the storage and refusals of the public API.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "allocation_counter.h"

using namespace aggregate::detail;

namespace {

using aggregate::Mode;
using aggregate::Precision;
using aggregate::PointD;
using aggregate::Settings;

Settings settings(std::int32_t n, float kf, float df, Mode mode, std::int32_t seed,
                  Precision p = Precision::refined) {
  Settings s;
  s.npart = n;
  s.nsamp = n;
  s.kf = kf;
  s.df = df;
  s.mode = mode;
  s.seed = seed;
  s.precision = p;
  return s;
}

struct Built {
  std::vector<PointD> points;
  aggregate::Outcome outcome;
};

Built built(const Settings& s) {
  Built b;
  aggregate::Error e;
  b.points = aggregate::build_double(s, &b.outcome, nullptr, &e);
  EXPECT_FALSE(e) << e.message;
  return b;
}

int find(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
  }
  return i;
}

// Everything below from all pairs, in double.
struct Geometry {
  double worst_contact = 0;   // largest |d - 2| over monomers, d the nearest neighbour's distance
  int off_contact = 0;        // monomers whose nearest neighbour is not within 1e-5 of 2
  double min_distance = INFINITY;
  int pieces = 0;             // of the pairs within 2.001
  int near_misses = 0;        // pairs within 1e-3 of contact but not within 1e-5
  double rg = 0;              // about the centroid
};

Geometry geometry_of(const std::vector<PointD>& p) {
  const int n = static_cast<int>(p.size());
  Geometry g;
  std::vector<double> nearest(p.size(), INFINITY);
  std::vector<int> parent(p.size());
  std::iota(parent.begin(), parent.end(), 0);
  g.pieces = n;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double dx = p[static_cast<std::size_t>(i)].x - p[static_cast<std::size_t>(j)].x;
      const double dy = p[static_cast<std::size_t>(i)].y - p[static_cast<std::size_t>(j)].y;
      const double dz = p[static_cast<std::size_t>(i)].z - p[static_cast<std::size_t>(j)].z;
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 > 2.001 * 2.001) continue;
      const double d = std::sqrt(d2);
      nearest[static_cast<std::size_t>(i)] = std::min(nearest[static_cast<std::size_t>(i)], d);
      nearest[static_cast<std::size_t>(j)] = std::min(nearest[static_cast<std::size_t>(j)], d);
      g.min_distance = std::min(g.min_distance, d);
      if (std::fabs(d - 2.0) > 1e-5 && std::fabs(d - 2.0) < 1e-3) ++g.near_misses;
      const int a = find(parent, i), b = find(parent, j);
      if (a != b) {
        parent[static_cast<std::size_t>(a)] = b;
        --g.pieces;
      }
    }
  }
  for (const double d : nearest) {
    const double e = std::isfinite(d) ? std::fabs(d - 2.0) : INFINITY;
    g.worst_contact = std::max(g.worst_contact, e);
    if (!(e <= 1e-5)) ++g.off_contact;
  }
  double cx = 0, cy = 0, cz = 0;
  for (const PointD& q : p) {
    cx += q.x;
    cy += q.y;
    cz += q.z;
  }
  cx /= n;
  cy /= n;
  cz /= n;
  for (const PointD& q : p) g.rg += (q.x - cx) * (q.x - cx) + (q.y - cy) * (q.y - cy) + (q.z - cz) * (q.z - cz);
  g.rg = std::sqrt(g.rg / n);
  return g;
}

// The law for n monomers, 2 (n/kf)^(1/Df), with the settings' floats.
double law(const Settings& s) {
  return 2.0 * std::pow(s.npart / static_cast<double>(s.kf), 1.0 / static_cast<double>(s.df));
}

struct TargetCase {
  std::int32_t n;
  float kf, df;
  std::int32_t seed;
};

class ParticleCluster : public testing::TestWithParam<TargetCase> {};

TEST_P(ParticleCluster, TouchingNotOverlappingOnePieceOnTheLaw) {
  const TargetCase c = GetParam();
  const Settings s = settings(c.n, c.kf, c.df, Mode::particle_cluster, c.seed);
  const Built b = built(s);
  ASSERT_EQ(b.points.size(), static_cast<std::size_t>(c.n));
  const Geometry g = geometry_of(b.points);
  EXPECT_LE(g.worst_contact, 1e-5);
  EXPECT_EQ(g.off_contact, 0);
  EXPECT_GE(g.min_distance, 2.0 - 1e-5);
  EXPECT_EQ(g.pieces, 1);
  EXPECT_NEAR(g.rg / law(s), 1.0, 1e-4);
}

TEST(ParticleCluster, TheReferenceBuildOfTheSameSettingsMissesThem) {
  // The same checks are not trivially met: the float arithmetic of the
  // reference leaves contacts loose at this size.
  const Settings s = settings(10000, 1.3f, 1.8f, Mode::particle_cluster, 12345, Precision::reference);
  const Geometry g = geometry_of(built(s).points);
  EXPECT_GT(g.worst_contact, 1e-3);
  EXPECT_GT(g.pieces, 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, ParticleCluster,
                         testing::Values(TargetCase{3000, 4.5f, 1.8f, 12345},
                                         TargetCase{3000, 1.3f, 1.8f, 7},
                                         TargetCase{10000, 4.5f, 1.8f, 12345},
                                         TargetCase{10000, 1.3f, 1.8f, 12345}),
                         [](const testing::TestParamInfo<TargetCase>& p) {
                           return "n" + std::to_string(p.param.n) + "_kf" +
                                  std::to_string(static_cast<int>(p.param.kf * 10));
                         });

TEST(ClusterCluster, MergesThatCombineTouchAndFollowTheLaw) {
  // With kf 4.5 every merge combines: the contacts are those of particle-
  // cluster aggregates, and the law holds as closely as the pairs of two
  // monomers, which start at Rg 1 rather than the law's, allow (a few
  // 1e-5 at these sizes).
  for (const auto& [n, seed] : {std::pair{3000, 1}, std::pair{10000, 3}}) {
    SCOPED_TRACE(n);
    const Settings s = settings(n, 4.5f, 1.8f, Mode::cluster_cluster, seed);
    const Built b = built(s);
    EXPECT_EQ(b.outcome.merges_not_combined, 0);
    const Geometry g = geometry_of(b.points);
    EXPECT_LE(g.worst_contact, 1e-5);
    EXPECT_GE(g.min_distance, 2.0 - 1e-5);
    EXPECT_EQ(g.pieces, 1);
    EXPECT_NEAR(g.rg / law(s), 1.0, 1e-4);
  }
}

TEST(ClusterCluster, MergesNotCombinedLeaveOnlyExactContacts) {
  // With kf 1.3 many merges use up their trials and join the clusters as
  // the last trial left them, apart: each may add a piece and may leave a
  // single monomer without a neighbour. Every contact there is is exact.
  const Settings s = settings(3000, 1.3f, 1.8f, Mode::cluster_cluster, 4);
  const Built b = built(s);
  const std::int64_t failed = b.outcome.merges_not_combined;
  ASSERT_GT(failed, 100);
  const Geometry g = geometry_of(b.points);
  EXPECT_LE(g.pieces, failed + 1);
  EXPECT_LE(g.off_contact, failed);
  EXPECT_EQ(g.near_misses, 0);
}

TEST(Refined, DenseLawAndChainTouchExactly) {
  // A law denser than spheres pack, whose cluster soon outgrows it and
  // grows outward at the farthest monomers, and the straight chain, which
  // the refined variant centres exactly (the reference's running mean of
  // 80000 floats shifts it by 1.125).
  const Settings dense = settings(3000, 20.0f, 2.5f, Mode::particle_cluster, 12345);
  const Built d = built(dense);
  EXPECT_GT(d.outcome.misfits, 1000);
  const Geometry g = geometry_of(d.points);
  EXPECT_LE(g.worst_contact, 1e-5);
  EXPECT_GE(g.min_distance, 2.0 - 1e-5);
  EXPECT_EQ(g.pieces, 1);
  const Built chain = built(settings(80000, 1.0f, 1.0f, Mode::chain, 1));
  ASSERT_EQ(chain.points.size(), 80000u);
  for (std::size_t i = 0; i < chain.points.size(); ++i) {
    ASSERT_EQ(chain.points[i].x, 2.0 * static_cast<double>(i) - 79999.0) << i;
  }
}

std::string text_of(const std::vector<PointD>& p) { return aggregate::coordinate_text(p); }

TEST(Refined, ReproducibleBitForBitInWorkspacesAndThreads) {
  const Settings table[] = {
      settings(2000, 4.5f, 1.8f, Mode::particle_cluster, 11),
      settings(1500, 1.3f, 1.8f, Mode::particle_cluster, -12),
      settings(1000, 4.5f, 1.8f, Mode::cluster_cluster, 13),
      settings(300, 1.3f, 1.8f, Mode::cluster_cluster, 14),
      settings(200, 20.0f, 2.5f, Mode::particle_cluster, 15),
  };
  // In turn, each in a fresh workspace; the bits of every coordinate.
  std::vector<std::vector<PointD>> first;
  for (const Settings& s : table) first.push_back(built(s).points);
  auto same_bits = [](const std::vector<PointD>& a, const std::vector<PointD>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::bit_cast<std::uint64_t>(a[i].x) != std::bit_cast<std::uint64_t>(b[i].x) ||
          std::bit_cast<std::uint64_t>(a[i].y) != std::bit_cast<std::uint64_t>(b[i].y) ||
          std::bit_cast<std::uint64_t>(a[i].z) != std::bit_cast<std::uint64_t>(b[i].z)) {
        return false;
      }
    }
    return true;
  };
  // Again in one workspace, reference builds of the same settings in
  // between, so that its storage of either precision is reused.
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  for (std::size_t k = 0; k < std::size(table); ++k) {
    Settings ref = table[k];
    ref.precision = Precision::reference;
    std::vector<aggregate::Point> r(static_cast<std::size_t>(ref.npart));
    ASSERT_FALSE(aggregate::build(*ws, ref, r));
    std::vector<PointD> again(static_cast<std::size_t>(table[k].npart));
    ASSERT_FALSE(aggregate::build(*ws, table[k], again));
    EXPECT_TRUE(same_bits(again, first[k])) << "entry " << k;
    // The reference build is the reference's, whatever was built before.
    std::vector<aggregate::Point> fresh = aggregate::build(ref).points;
    EXPECT_EQ(aggregate::coordinate_text(r), aggregate::coordinate_text(fresh)) << "entry " << k;
    EXPECT_NE(text_of(again), aggregate::coordinate_text(r)) << "entry " << k;
  }
  // On four threads at once.
  std::vector<std::vector<PointD>> at_once(std::size(table));
  std::vector<std::thread> pool;
  for (std::size_t k = 0; k < std::size(table); ++k) {
    pool.emplace_back([&, k] { at_once[k] = aggregate::build_double(table[k]).points; });
  }
  for (std::thread& t : pool) t.join();
  for (std::size_t k = 0; k < std::size(table); ++k) {
    EXPECT_TRUE(same_bits(at_once[k], first[k])) << "entry " << k;
  }
}

TEST(Refined, StorageAndRefusals) {
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  Settings s = settings(500, 4.5f, 1.8f, Mode::particle_cluster, 21);
  // A refined build does not go into float storage.
  std::vector<aggregate::Point> floats(500, aggregate::Point{7, 7, 7});
  aggregate::Error e = aggregate::build(*ws, s, floats);
  EXPECT_EQ(e.code, aggregate::Errc::precision);
  EXPECT_NE(e.message.find("PointD"), std::string::npos) << e.message;
  EXPECT_EQ(floats[0].x, 7.0f);
  aggregate::Error e2;
  EXPECT_TRUE(aggregate::build(s, nullptr, nullptr, &e2).empty());
  EXPECT_EQ(e2.code, aggregate::Errc::precision);
  // A precision that is neither is refused in every mode, the chain too.
  for (const Mode m : {Mode::chain, Mode::cluster_cluster, Mode::particle_cluster}) {
    Settings bad = s;
    bad.mode = m;
    bad.precision = static_cast<Precision>(7);
    const aggregate::Checked c = aggregate::check(bad);
    EXPECT_EQ(c.error.code, aggregate::Errc::precision);
    EXPECT_EQ(c.error.message.rfind("precision = 7", 0), 0u) << c.error.message;
  }
  // Names.
  for (const Precision p : {Precision::reference, Precision::refined}) {
    EXPECT_EQ(aggregate::precision_of(aggregate::precision_name(p)), p);
  }
  EXPECT_EQ(aggregate::precision_name(Precision::refined), "refined");
  EXPECT_FALSE(aggregate::precision_of("Refined"));
  EXPECT_FALSE(aggregate::precision_of(""));
  // Double storage takes a reference build too: the floats exactly, the
  // same records.
  s.precision = Precision::reference;
  std::vector<PointD> doubles(500);
  ASSERT_FALSE(aggregate::build(*ws, s, doubles));
  ASSERT_FALSE(aggregate::build(*ws, s, floats));
  for (std::size_t i = 0; i < floats.size(); ++i) {
    ASSERT_EQ(doubles[i].x, static_cast<double>(floats[i].x));
    ASSERT_EQ(doubles[i].y, static_cast<double>(floats[i].y));
    ASSERT_EQ(doubles[i].z, static_cast<double>(floats[i].z));
  }
  EXPECT_EQ(aggregate::coordinate_text(doubles), aggregate::coordinate_text(floats));
  // The first refined build in a workspace allocates its storage; the next
  // ones allocate nothing.
  s.precision = Precision::refined;
  const auto fresh = aggregate::Workspace::create();
  ASSERT_TRUE(fresh);
  allocation_counter::start();
  ASSERT_FALSE(aggregate::build(*fresh, s, doubles));
  EXPECT_EQ(allocation_counter::stop(), 1);
  for (const Mode m : {Mode::particle_cluster, Mode::cluster_cluster, Mode::chain}) {
    s.mode = m;
    allocation_counter::start();
    ASSERT_FALSE(aggregate::build(*fresh, s, doubles));
    EXPECT_EQ(allocation_counter::stop(), 0);
  }
}

}  // namespace
