// Aggregates of spheres of their own radii against what they promise:
// with every radius exactly a_g the refined build's bytes and reports (the
// generalisation pinned); the indexed searches against the complete ones;
// every monomer within 1e-5 of contact at the sum of the radii, none
// closer, one piece, where the law is clean (both modes); the rules of
// cluster-cluster merges of unequal radii (single first monomers stick,
// failed merges touch); the
// mass-weighted radius of gyration on the law, and the ensemble's fit of
// log N against log Rg recovering Df and kf; the same seed giving the same
// radii and aggregate, on any number of threads; and the refusals.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "aggregation/combine.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "analysis/line_fit.h"
#include "analysis/sized_contacts.h"
#include "api/polydisperse_build.h"
#include "geometry/shift_pass.h"
#include "radii/distribution.h"
#include "sized_checks.h"

using namespace aggregate::detail;
using polydisperse_test::all_pairs;
using polydisperse_test::law_rg;
using polydisperse_test::mass_weighted_rg;

namespace {

using aggregate::Mode;
using aggregate::PointD;
using aggregate::Settings;

Settings settings(std::int32_t n, float kf, float df, Mode mode, std::int32_t seed,
                  std::int32_t nsamp = 0) {
  Settings s;
  s.npart = n;
  s.nsamp = nsamp;
  s.kf = kf;
  s.df = df;
  s.mode = mode;
  s.seed = seed;
  s.precision = aggregate::Precision::refined;
  return s;
}

radii::Distribution lognormal(double sigma_g) {
  return *radii::Distribution::lognormal(sigma_g).distribution;
}

PolydisperseAggregate built(const Settings& s, const radii::Distribution& d) {
  PolydisperseAggregate a;
  const aggregate::Error e = build_polydisperse(s, d, a);
  EXPECT_FALSE(e) << e.message;
  return a;
}

bool same_bytes(const std::vector<PointD>& a, const std::vector<PointD>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PointD)) == 0;
}

void expect_same_outcome(const aggregate::Outcome& a, const aggregate::Outcome& b) {
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.merges_not_combined, b.merges_not_combined);
  EXPECT_EQ(a.misfits, b.misfits);
  EXPECT_EQ(a.beyond_farthest, b.beyond_farthest);
  EXPECT_EQ(a.passes, b.passes);
}

struct EqualCase {
  Mode mode;
  std::int32_t n, nsamp;
  float kf, df;
  std::int32_t seed, threads;
};

class EqualRadii : public testing::TestWithParam<EqualCase> {};

// Every radius exactly a_g (sigma_g 1, sd 0, a list of one value): the
// refined build's bytes and counts, in every mode, at sizes where every
// procedure runs (the two-monomer placement, monomer sticking with and
// without cells, merges with and without cells, failed merges of kf 1.3,
// a sample larger than the aggregate, parallel trials).
TEST_P(EqualRadii, GiveTheRefinedBuildsBytes) {
  const EqualCase c = GetParam();
  Settings s = settings(c.n, c.kf, c.df, c.mode, c.seed, c.nsamp);
  s.threads = c.threads;
  aggregate::Outcome refined_outcome;
  aggregate::Error e;
  const std::vector<PointD> refined = aggregate::build_double(s, &refined_outcome, nullptr, &e);
  ASSERT_FALSE(e) << e.message;
  const radii::Made forms[] = {radii::Distribution::lognormal(1.0),
                               radii::Distribution::normal(2.5, 0.0),
                               radii::Distribution::list({0.7, 0.7, 0.7}, "three")};
  for (const radii::Made& m : forms) {
    SCOPED_TRACE(m.distribution->name());
    const PolydisperseAggregate a = built(s, *m.distribution);
    for (const double r : a.radii) ASSERT_EQ(r, 1.0);
    EXPECT_TRUE(same_bytes(a.centres, refined));
    expect_same_outcome(a.outcome, refined_outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, EqualRadii,
    testing::Values(EqualCase{Mode::particle_cluster, 1, 0, 4.5f, 1.8f, 3, 1},
                    EqualCase{Mode::particle_cluster, 2, 0, 4.5f, 1.8f, 3, 1},
                    EqualCase{Mode::particle_cluster, 300, 0, 4.5f, 1.8f, 5, 1},
                    EqualCase{Mode::particle_cluster, 3000, 0, 1.3f, 1.8f, 12345, 1},
                    EqualCase{Mode::particle_cluster, 10000, 0, 4.5f, 1.8f, 7, 1},
                    EqualCase{Mode::particle_cluster, 500, 900, 4.5f, 2.5f, 8, 1},
                    EqualCase{Mode::cluster_cluster, 3, 0, 4.5f, 1.8f, 3, 1},
                    EqualCase{Mode::cluster_cluster, 1000, 0, 4.5f, 1.8f, 12345, 1},
                    EqualCase{Mode::cluster_cluster, 1000, 0, 1.3f, 1.8f, 9, 1},
                    EqualCase{Mode::cluster_cluster, 3000, 0, 4.5f, 2.5f, 11, 3},
                    EqualCase{Mode::cluster_cluster, 10000, 0, 4.5f, 1.8f, 7, 1},
                    EqualCase{Mode::cluster_cluster, 400, 700, 8.0f, 1.8f, 2, 1},
                    EqualCase{Mode::chain, 50, 0, 4.5f, 1.8f, 1, 1}));

// The indexed searches (cells, blocked arcs, the band of candidates and the
// large monomers searched one by one) against the complete ones, bit for
// bit, with the reports. kf 1.3 in cluster-cluster mode also takes the
// merges that exhaust their trials.
TEST(SizedSearches, IndexedGiveTheCompleteSearchesBytes) {
  struct Case {
    Mode mode;
    std::int32_t n;
    float kf;
    double sigma_g;
  };
  const Case cases[] = {{Mode::particle_cluster, 600, 4.5f, 1.5},
                        {Mode::particle_cluster, 600, 1.3f, 1.2},
                        {Mode::particle_cluster, 400, 4.5f, 2.0},
                        {Mode::cluster_cluster, 800, 4.5f, 1.5},
                        {Mode::cluster_cluster, 500, 1.3f, 1.2}};
  Settings s;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " n " << c.n
                                    << " kf " << c.kf << " sigma_g " << c.sigma_g);
    s = settings(c.n, c.kf, 1.8f, c.mode, 31);
    std::vector<double> sample(static_cast<std::size_t>(c.n));
    radii::draw_radii(lognormal(c.sigma_g), s.seed, sample);
    const auto ws = PolydisperseWorkspace::create();
    ASSERT_NE(ws, nullptr);
    std::vector<PointD> indexed(sample.size()), plain(sample.size());
    std::vector<double> ri(sample.size()), rp(sample.size());
    aggregate::Outcome oi, op;
    ASSERT_FALSE(build_sized<IndexedSearch>(*ws, s, sample, indexed, ri, &oi));
    ASSERT_FALSE(build_sized<PlainSearch>(*ws, s, sample, plain, rp, &op));
    EXPECT_TRUE(same_bytes(indexed, plain));
    EXPECT_EQ(ri, rp);
    expect_same_outcome(oi, op);
  }
}

struct CleanCase {
  Mode mode;
  std::int32_t n;
  double sigma_g;
  float kf, df;
  std::int32_t seed;
};

class CleanAggregates : public testing::TestWithParam<CleanCase> {};

// The laws of the clean table, both modes: every monomer within 1e-5 of
// contact with its nearest neighbour at the sum of their radii, no pair
// closer than that less 1e-5, one piece, and the mass-weighted Rg on the
// law (particle-cluster within 1e-4; cluster-cluster, whose merges take
// the law's values for their clusters' radii of gyration, within 1e-3).
// Checked by all pairs up to 3000 monomers and by the cells of
// src/analysis beyond (which the smaller cases check against all pairs);
// 80000 monomers are the benchmark's check (bench/polydisperse.sh).
TEST_P(CleanAggregates, TouchingNotOverlappingOnePieceOnTheLaw) {
  const CleanCase c = GetParam();
  const Settings s = settings(c.n, c.kf, c.df, c.mode, c.seed);
  const PolydisperseAggregate a = built(s, lognormal(c.sigma_g));
  ASSERT_EQ(a.centres.size(), static_cast<std::size_t>(c.n));
  EXPECT_EQ(a.outcome.beyond_farthest, 0);
  std::vector<analysis::Vec3> v;
  for (const PointD& p : a.centres) v.push_back({p.x, p.y, p.z});
  const analysis::SizedContacts k = analysis::sized_contacts(v, a.radii, 1e-5);
  EXPECT_LE(k.worst_contact, 1e-5);
  EXPECT_EQ(k.off_contact, 0);
  EXPECT_GE(k.min_gap, -1e-5);
  EXPECT_EQ(k.overlapping_pairs, 0);
  EXPECT_EQ(k.pieces, 1);
  const double rg_tol = c.mode == Mode::particle_cluster ? 1e-4 : 1e-3;
  EXPECT_NEAR(mass_weighted_rg(a.centres, a.radii) / law_rg(c.n, c.kf, c.df), 1.0, rg_tol);
  if (c.n <= 3000) {
    const polydisperse_test::AllPairs p = all_pairs(a.centres, a.radii, 1e-5);
    EXPECT_EQ(p.off_contact, 0);
    EXPECT_EQ(p.overlaps, 0);
    EXPECT_EQ(p.pieces, 1);
    EXPECT_DOUBLE_EQ(p.worst_contact, k.worst_contact);
    EXPECT_DOUBLE_EQ(p.min_gap, k.min_gap);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Laws, CleanAggregates,
    testing::Values(CleanCase{Mode::particle_cluster, 3000, 1.2, 4.5f, 1.8f, 1},
                    CleanCase{Mode::particle_cluster, 3000, 1.5, 4.5f, 1.8f, 2},
                    CleanCase{Mode::particle_cluster, 2000, 1.5, 1.3f, 1.8f, 3},
                    CleanCase{Mode::particle_cluster, 2000, 1.2, 4.5f, 2.2f, 4},
                    CleanCase{Mode::particle_cluster, 20000, 1.2, 4.5f, 1.8f, 5},
                    CleanCase{Mode::particle_cluster, 20000, 1.5, 4.5f, 1.8f, 6},
                    CleanCase{Mode::cluster_cluster, 3000, 1.2, 4.5f, 1.8f, 7},
                    CleanCase{Mode::cluster_cluster, 3000, 1.5, 4.5f, 1.8f, 8},
                    CleanCase{Mode::cluster_cluster, 2000, 1.5, 2.0f, 1.8f, 9},
                    CleanCase{Mode::cluster_cluster, 2000, 1.2, 3.0f, 2.2f, 10},
                    CleanCase{Mode::cluster_cluster, 20000, 1.2, 4.5f, 1.8f, 11},
                    CleanCase{Mode::cluster_cluster, 20000, 1.5, 4.5f, 1.8f, 12}));

// The merges of a cluster-cluster build, as its events report them.
class MergeRecorder final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    failed.emplace_back(np1, npc);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> failed;
};

// Cluster-cluster aggregation of radii that are not all equal: a single
// monomer that is the first cluster of a merge joins the second by monomer
// sticking, with its reach clamp, so that no such merge exhausts its
// trials (before, they were most of those that did); and a merge that
// exhausts its trials (sigma_g 1.5: merges of small clusters whose law's
// distance is closer than their spheres allow) joins the clusters touching
// at their monomers of largest reach, so that the aggregate is one piece
// with every contact exact all the same (before, each such merge left a
// piece or an overlap). Both rules show in the same builds at every seed.
TEST(SizedClusterCluster, SingleFirstMonomersStickAndFailedMergesTouch) {
  std::int64_t failed_at_1_5 = 0;
  for (const double sigma_g : {1.2, 1.5}) {
    for (const std::int32_t seed : {21, 22, 23}) {
      SCOPED_TRACE(testing::Message() << "sigma_g " << sigma_g << " seed " << seed);
      const Settings s = settings(2000, 4.5f, 1.8f, Mode::cluster_cluster, seed);
      MergeRecorder merges;
      PolydisperseAggregate a;
      ASSERT_FALSE(build_polydisperse(s, lognormal(sigma_g), a, &merges));
      EXPECT_EQ(static_cast<std::int64_t>(merges.failed.size()), a.outcome.merges_not_combined);
      for (const auto& [np1, npc] : merges.failed) EXPECT_GT(np1, 1) << np1 << " with " << npc;
      if (sigma_g == 1.5) failed_at_1_5 += a.outcome.merges_not_combined;
      const polydisperse_test::AllPairs p = all_pairs(a.centres, a.radii, 1e-5);
      EXPECT_EQ(p.pieces, 1);
      EXPECT_EQ(p.off_contact, 0);
      EXPECT_EQ(p.overlaps, 0);
      EXPECT_NEAR(mass_weighted_rg(a.centres, a.radii) / law_rg(2000, 4.5, 1.8), 1.0, 2e-3);
    }
  }
  EXPECT_GT(failed_at_1_5, 0);  // the placement of last resort was taken
}

// The ensemble's fit of log N against log(Rg / 2), Rg mass-weighted, over
// aggregates of 100 to 3200 monomers and four seeds: slope Df and
// intercept log kf of the law. The particle-cluster fit takes the
// aggregates whose build reported nothing (one whose first monomers
// include one far larger than the rest cannot follow the law, and its
// build says so by monomers that did not fit; docs/polydisperse.md), most
// of them; the cluster-cluster fit takes every aggregate, those whose
// merges reported failures included (their clusters were joined touching,
// below or above the law only while they were small). In particle-cluster
// aggregates the radius of gyration without the masses misses the law by
// more, which shows that the build weights by mass (heavy monomers go
// deeper); cluster-cluster merges mix the sizes evenly, so that the two
// differ little there.
TEST(SizedLaw, EnsembleFitRecoversDfAndKf) {
  struct Law {
    Mode mode;
    float kf, df;
    double sigma_g;
    double df_tol, kf_tol;
  };
  const Law laws[] = {{Mode::particle_cluster, 4.5f, 1.8f, 1.5, 2e-4, 1e-3},
                      {Mode::particle_cluster, 2.0f, 2.2f, 1.2, 2e-4, 1e-3},
                      {Mode::cluster_cluster, 4.5f, 1.8f, 1.2, 2e-3, 1e-2},
                      {Mode::cluster_cluster, 4.5f, 1.8f, 1.5, 2e-3, 1e-2}};
  for (const Law& law : laws) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(law.mode) << " kf " << law.kf
                                    << " df " << law.df);
    std::vector<double> x, y, x_plain;
    int built_count = 0;
    for (std::int32_t n = 100; n <= 3200; n *= 2) {
      for (std::int32_t seed = 1; seed <= 4; ++seed) {
        const PolydisperseAggregate a =
            built(settings(n, law.kf, law.df, law.mode, seed), lognormal(law.sigma_g));
        ++built_count;
        const bool reported = law.mode == Mode::particle_cluster &&
                              (a.outcome.misfits > 0 || a.outcome.beyond_farthest > 0);
        if (reported) continue;
        x.push_back(std::log(mass_weighted_rg(a.centres, a.radii) / 2.0));
        x_plain.push_back(
            std::log(mass_weighted_rg(a.centres, std::vector<double>(a.radii.size(), 1.0)) / 2.0));
        y.push_back(std::log(static_cast<double>(n)));
      }
    }
    EXPECT_GE(2 * static_cast<int>(x.size()), built_count);
    const analysis::LineFit fit = analysis::fit_line(x, y);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.slope, law.df, law.df_tol * law.df);
    EXPECT_NEAR(std::exp(fit.intercept) / law.kf, 1.0, law.kf_tol);
    if (law.mode != Mode::particle_cluster) continue;
    const analysis::LineFit unweighted = analysis::fit_line(x_plain, y);
    EXPECT_GT(std::fabs(std::exp(unweighted.intercept) / law.kf - 1.0),
              5 * std::fabs(std::exp(fit.intercept) / law.kf - 1.0) + law.kf_tol);
  }
}

// The merge distance from the parallel-axis theorem with masses: two
// clusters on the law (particle-cluster aggregates of their own radii,
// centred on their centres of mass) joined by one merge make a cluster
// whose mass-weighted Rg is the law's for both counts together, centred on
// its centre of mass.
TEST(SizedLaw, MergeOfTwoClustersOnTheLawIsOnTheLaw) {
  const float kf = 4.5f, df = 1.8f;
  const Mode pca = Mode::particle_cluster;
  const PolydisperseAggregate a = built(settings(300, kf, df, pca, 3), lognormal(1.4));
  const PolydisperseAggregate b = built(settings(200, kf, df, pca, 4), lognormal(1.4));
  ASSERT_NEAR(mass_weighted_rg(a.centres, a.radii) / law_rg(300, kf, df), 1.0, 1e-7);
  ASSERT_NEAR(mass_weighted_rg(b.centres, b.radii) / law_rg(200, kf, df), 1.0, 1e-7);
  std::vector<Point3T<double>> xp, xp2;
  for (const PointD& p : a.centres) xp.push_back({p.x, p.y, p.z});
  for (const PointD& p : b.centres) xp2.push_back({p.x, p.y, p.z});
  xp.resize(500);
  std::vector<double> radii = a.radii, masses;
  radii.insert(radii.end(), b.radii.begin(), b.radii.end());
  for (const double r : radii) masses.push_back(r * r * r);
  auto large = std::make_unique<LargeMonomers>();
  std::vector<double> bounds(500);
  SizedSpheres spheres{radii, masses};
  spheres.largest = *std::max_element(radii.begin(), radii.end());
  spheres.smallest = *std::min_element(radii.begin(), radii.end());
  spheres.ordinary = spheres.largest;
  spheres.near_bound = bounds.data();
  spheres.grower_large = large.get();
  const double dfd = df;
  const double rkf1 = length_scale(scaled_prefactor<double>(kf, dfd), dfd);
  struct Merges : aggregate::Events {
    int failed = 0;
    void merge_not_combined(std::int32_t, std::int32_t) override { ++failed; }
  } events;
  const auto s = std::make_unique<StickingSpace<double>>();
  combine<IndexedSearch, double>(*s, events, 300, xp, 200, xp2, rkf1, dfd, nullptr, spheres);
  ASSERT_EQ(events.failed, 0);
  std::vector<PointD> joined;
  for (const Point3T<double>& p : xp) joined.push_back({p.x, p.y, p.z});
  EXPECT_NEAR(mass_weighted_rg(joined, radii) / law_rg(500, kf, df), 1.0, 1e-6);
  double cx = 0, cy = 0, cz = 0;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    cx += masses[i] * joined[i].x;
    cy += masses[i] * joined[i].y;
    cz += masses[i] * joined[i].z;
  }
  EXPECT_NEAR(std::hypot(cx, cy, cz), 0.0, 1e-9 * 500);
}

// The same seed and distribution: the same radii and the same aggregate;
// a seed and its negative alike; another seed another; and in
// cluster-cluster mode the same bytes on one and on four threads.
TEST(SizedReproducibility, SameSeedSameRadiiAndAggregate) {
  const radii::Distribution d = lognormal(1.5);
  for (const Mode mode : {Mode::particle_cluster, Mode::cluster_cluster}) {
    Settings s = settings(1500, 4.5f, 1.8f, mode, 77);
    const PolydisperseAggregate a = built(s, d), b = built(s, d);
    EXPECT_TRUE(same_bytes(a.centres, b.centres));
    EXPECT_EQ(a.radii, b.radii);
    s.seed = -77;
    const PolydisperseAggregate negative = built(s, d);
    EXPECT_TRUE(same_bytes(a.centres, negative.centres));
    s.seed = 78;
    EXPECT_FALSE(same_bytes(a.centres, built(s, d).centres));
    s.seed = 77;
    s.threads = 4;
    const PolydisperseAggregate team = built(s, d);
    EXPECT_TRUE(same_bytes(a.centres, team.centres));
    expect_same_outcome(a.outcome, team.outcome);
  }
}

// The aggregate holds the sample's monomers: all of them when the sample is
// the aggregate (their radii a permutation of the sample's), and in
// particle-cluster mode in the order they joined.
TEST(SizedReproducibility, AggregateRadiiAreTheSamples) {
  const radii::Distribution d = lognormal(1.3);
  for (const Mode mode : {Mode::particle_cluster, Mode::cluster_cluster}) {
    const Settings s = settings(800, 4.5f, 1.8f, mode, 5);
    const PolydisperseAggregate a = built(s, d);
    std::vector<double> sample(800);
    radii::draw_radii(d, s.seed, sample);
    std::vector<double> got = a.radii;
    std::sort(got.begin(), got.end());
    std::sort(sample.begin(), sample.end());
    EXPECT_EQ(got, sample);
  }
}

// Refusals: the settings' own (check()), too few radii, and a radius that
// is not a positive finite number; and storage that is too small.
TEST(SizedRefusals, SettingsRadiiAndStorage) {
  const auto ws = PolydisperseWorkspace::create();
  ASSERT_NE(ws, nullptr);
  Settings s = settings(10, 4.5f, 1.8f, Mode::cluster_cluster, 1);
  std::vector<PointD> c(10);
  std::vector<double> r(10), sample(10, 1.0);
  s.df = 0.0f;
  EXPECT_EQ(build_sized<IndexedSearch>(*ws, s, sample, c, r).code, aggregate::Errc::df);
  s.df = 1.8f;
  EXPECT_EQ(build_sized<IndexedSearch>(*ws, s, std::span<const double>(sample).first(9), c, r).code,
            aggregate::Errc::nsamp);
  for (const double bad : {0.0, -1.0, double{NAN}, double{INFINITY}}) {
    sample[4] = bad;
    const aggregate::Error e = build_sized<IndexedSearch>(*ws, s, sample, c, r);
    EXPECT_EQ(e.code, aggregate::Errc::nsamp);
    EXPECT_NE(e.message.find("monomer 5"), std::string::npos) << e.message;
  }
  sample[4] = 1.0;
  EXPECT_EQ(build_sized<IndexedSearch>(*ws, s, sample, c, std::span<double>(r).first(9)).code,
            aggregate::Errc::npart);
  EXPECT_FALSE(build_sized<IndexedSearch>(*ws, s, sample, c, r));
}

// The weighted recentring pass, two centres at a time, against the pass one
// centre at a time; with every mass 1, against the unweighted pass.
TEST(WeightedPass, VectorsGiveTheOneByOneSums) {
  std::vector<Point3T<double>> a, b, c;
  std::vector<double> masses, ones;
  for (int i = 0; i < 1001; ++i) {
    const double t = i * 0.37;
    a.push_back({std::sin(t) * 40.0 + 3.0, std::cos(1.3 * t) * 25.0 - 1.0, t * 0.05});
    masses.push_back(0.2 + std::fabs(std::sin(7.0 * t)) * 3.0);
    ones.push_back(1.0);
  }
  a[500].z = NAN;
  b = a;
  c = a;
  const Point3T<double> shift{0.5, -0.25, 1.0 / 3.0};
  std::vector<double> r2a(a.size()), r2b(a.size()), r2c(a.size());
  const PassSums<double> va = shift_and_measure_weighted(a, shift, r2a.data(), masses.data());
  const PassSums<double> vb = shift_and_measure_weighted_each(b, shift, r2b.data(), masses.data());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]), 0);
  EXPECT_EQ(std::memcmp(r2a.data(), r2b.data(), r2a.size() * sizeof(double)), 0);
  for (const auto& [x, y] : {std::pair{va.r2_sum, vb.r2_sum}, std::pair{va.r2_max, vb.r2_max},
                             std::pair{va.sx, vb.sx}, std::pair{va.sy, vb.sy},
                             std::pair{va.sz, vb.sz}}) {
    EXPECT_TRUE(std::memcmp(&x, &y, sizeof x) == 0) << x << " " << y;
  }
  std::vector<Point3T<double>> d = c;
  const PassSums<double> w1 = shift_and_measure_weighted(c, shift, r2c.data(), ones.data());
  const PassSums<double> u = shift_and_measure<double>(d, shift, r2a.data());
  EXPECT_EQ(std::memcmp(c.data(), d.data(), c.size() * sizeof c[0]), 0);
  EXPECT_TRUE(std::memcmp(&w1, &u, sizeof u) == 0);
}

}  // namespace
