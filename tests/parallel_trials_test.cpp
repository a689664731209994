// The trials of a merge of two clusters tested side by side by a team of
// threads: the joined clusters, the copy of the second cluster as the last
// trial left it, the report of a merge not combined and the generator's
// position after the merge are those of the trials one by one, in both
// precisions, for teams of two and of all the cores reused from merge to
// merge, whether the team takes every round offered or paces itself; and so
// for monomers of their own radii (the sizes policy SizedSpheres). This
// test also runs in the build with ThreadSanitizer (tests/run_all.sh).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "aggregation/combine.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "aggregation/spheres.h"
#include "aggregation/trial_team.h"
#include "api/polydisperse_build.h"
#include "radii/distribution.h"
#include "random/ran3.h"

using namespace aggregate::detail;

namespace {

// Two clusters built by the library under one law (kfb, dfb; seeds seed
// and seed + 1) and the law of the merge that sets them apart (kf, df),
// whose trials start from seed.
struct Case {
  int np1, npc;
  float kfb, dfb, kf, df;
  std::int32_t seed;
};

// What a merge leaves: the joined clusters and the copy of the second one,
// bit for bit, the reports, the generator and the draw that follows.
template <class Real>
struct Merged {
  std::vector<Point3T<Real>> joined, copy;
  int not_combined = 0;
  Ran3State gen;
  float next = 0;
};

class NotCombined final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t, std::int32_t) override { ++count; }
  int count = 0;
};

// The same coordinates bit for bit (a centre is three Reals, no padding).
template <class Real>
bool same_bits(const std::vector<Point3T<Real>>& a, const std::vector<Point3T<Real>>& b) {
  static_assert(sizeof(Point3T<Real>) == 3 * sizeof(Real));
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3T<Real>)) == 0;
}

bool same_state(const Ran3State& a, const Ran3State& b) {
  return a.iff == b.iff && a.ma == b.ma && a.inext == b.inext;
}

// A generator after its seeding draw, as a build's is.
Ran3State started(std::int32_t seed) {
  Ran3State g;
  std::int32_t s = seed;
  (void)ran3(g, s);
  return g;
}

template <class Real>
struct Clusters {
  std::vector<Point3T<Real>> first, second;
};

template <class Real>
std::vector<Point3T<Real>> built(aggregate::Workspace& ws, int n, float kf, float df,
                                 std::int32_t seed) {
  aggregate::Settings st{n, n, kf, df, aggregate::Mode::cluster_cluster, seed};
  using Out = std::conditional_t<sizeof(Real) == 4, aggregate::Point, aggregate::PointD>;
  if constexpr (sizeof(Real) == 8) st.precision = aggregate::Precision::refined;
  std::vector<Out> out(static_cast<std::size_t>(n));
  const aggregate::Error e = aggregate::build(ws, st, out);
  EXPECT_FALSE(e) << e.message;
  std::vector<Point3T<Real>> p;
  for (const Out& o : out) p.push_back({o.x, o.y, o.z});
  return p;
}

template <class Real>
Clusters<Real> clusters_of(aggregate::Workspace& ws, const Case& c) {
  return {built<Real>(ws, c.np1, c.kfb, c.dfb, c.seed),
          built<Real>(ws, c.npc, c.kfb, c.dfb, c.seed + 1)};
}

template <class Real, class Spheres = EqualSpheres>
Merged<Real> merge(StickingSpace<Real>& s, const Case& c, const Clusters<Real>& cl,
                   TrialTeam* team, const Spheres& spheres = {}) {
  std::vector<Point3T<Real>> xp(static_cast<std::size_t>(c.np1 + c.npc));
  std::copy(cl.first.begin(), cl.first.end(), xp.begin());
  std::vector<Point3T<Real>> xp2 = cl.second;
  const Real df = c.df;
  const Real rkf1 = length_scale(scaled_prefactor(static_cast<Real>(c.kf), df), df);
  s.gen = started(c.seed);
  NotCombined events;
  combine<IndexedSearch, Real>(s, events, c.np1, xp, c.npc, xp2, rkf1, df, team, spheres);
  Merged<Real> m{xp, xp2, events.count, s.gen, 0.0f};
  Ran3State after = s.gen;
  m.next = draw(after);
  return m;
}

// Trials the merge made: the draws between the seeding and its end, two a trial.
int trials_of(const Case& c, const Ran3State& end) {
  Ran3State g = started(c.seed);
  for (int draws = 0; draws <= 2 * 10000; ++draws) {
    if (same_state(g, end)) return draws / 2;
    (void)draw(g);
  }
  return -1;
}

// First clusters below 32 monomers (searched without cells) and above,
// second clusters below and above the size from which a team takes on every
// trial; merges that join at the first trial, after tens to thousands, or
// never: with every trial kept from capture, or with many turned and every
// one overlapping (Df 2.5 set too close).
const Case cases[] = {
    {20, 12, 4.5f, 1.8f, 4.5f, 1.8f, 3},    {150, 150, 4.5f, 1.8f, 4.5f, 1.8f, 4},
    {200, 40, 4.5f, 1.8f, 4.5f, 1.8f, 2},   {200, 40, 1.3f, 1.8f, 1.3f, 1.8f, 2},
    {600, 300, 1.3f, 1.8f, 1.3f, 1.8f, 1},  {24, 300, 1.3f, 1.8f, 20.0f, 2.8f, 1},
    {20, 12, 4.5f, 1.8f, 30.0f, 3.0f, 2},   {200, 120, 4.5f, 1.8f, 30.0f, 3.0f, 2},
    {24, 300, 8.0f, 2.5f, 8.0f, 2.5f, 1},   {20, 12, 8.0f, 2.5f, 12.0f, 2.7f, 1},
    {200, 120, 8.0f, 2.5f, 12.0f, 2.7f, 1},
    // A second cluster of 5000 (split into pieces of 65, the last shorter),
    // set closer by a compact law: many trials turn it.
    {600, 5000, 4.5f, 1.8f, 8.0f, 2.5f, 1},
};

// One team of each kind for a whole table, as a build keeps its team:
// teams of two and of all the cores that take every round offered (so that
// every path is taken: blocks of trials, and the trials of large second
// clusters split into pieces), and one paced by what it measures
// (whichever paths the machine's timing makes it choose).
std::vector<std::unique_ptr<TrialTeam>> teams_of_each_kind() {
  const int all = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<std::unique_ptr<TrialTeam>> teams;
  teams.push_back(std::make_unique<TrialTeam>(2, all, Pacing::every_round));
  teams.push_back(std::make_unique<TrialTeam>(all, all, Pacing::every_round));
  teams.push_back(std::make_unique<TrialTeam>(all, all, Pacing::measured));
  return teams;
}

// What a team's merge leaves is what the merge one by one left.
template <class Real>
void expect_same_merge(const Merged<Real>& many, const Merged<Real>& one) {
  EXPECT_TRUE(same_bits(many.joined, one.joined));
  EXPECT_TRUE(same_bits(many.copy, one.copy));
  EXPECT_EQ(many.not_combined, one.not_combined);
  EXPECT_TRUE(same_state(many.gen, one.gen));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(many.next), std::bit_cast<std::uint32_t>(one.next));
}

template <class Real>
void trials_by_teams_follow_the_trials_one_by_one() {
  const auto s = std::make_unique<StickingSpace<Real>>();
  const std::vector<std::unique_ptr<TrialTeam>> teams = teams_of_each_kind();

  int joined_at_once = 0, joined_by_blocks = 0, joined_large_second = 0;
  int failed_turned = 0, failed_unturned = 0;
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  for (const Case& c : cases) {
    const Clusters<Real> cl = clusters_of<Real>(*ws, c);
    const Merged<Real> one = merge<Real>(*s, c, cl, nullptr);
    const int trials = trials_of(c, one.gen);
    SCOPED_TRACE(testing::Message() << "np1 " << c.np1 << " npc " << c.npc << " kf " << c.kf
                                    << " df " << c.df << " seed " << c.seed << ": " << trials
                                    << " trials, not combined " << one.not_combined);
    ASSERT_GT(trials, 0);
    const bool turned = !same_bits(one.copy, cl.second);
    joined_at_once += one.not_combined == 0 && trials == 1;
    joined_by_blocks += one.not_combined == 0 && c.npc < 256 && trials > 64;
    joined_large_second += one.not_combined == 0 && c.npc >= 256 && trials > 1;
    failed_turned += one.not_combined == 1 && trials == 10000 && turned;
    failed_unturned += one.not_combined == 1 && trials == 10000 && !turned;
    for (const auto& team : teams) {
      SCOPED_TRACE(testing::Message() << "team of " << team->size());
      expect_same_merge(merge<Real>(*s, c, cl, team.get()), one);
    }
  }
  // The table reaches every way a merge can go.
  EXPECT_GT(joined_at_once, 0);
  EXPECT_GT(joined_by_blocks, 0);
  EXPECT_GT(joined_large_second, 0);
  EXPECT_GT(failed_turned, 0);
  EXPECT_GT(failed_unturned, 0);
}

TEST(ParallelTrials, TeamsLeaveWhatTheTrialsOneByOneLeave) {
  trials_by_teams_follow_the_trials_one_by_one<float>();
}

TEST(ParallelTrials, TeamsLeaveWhatTheTrialsOneByOneLeaveRefined) {
  trials_by_teams_follow_the_trials_one_by_one<double>();
}

// Clusters of monomers of their own radii (cluster-cluster builds of sized
// spheres, radii lognormal of sigma_g 1.6, seeds seed and seed + 1), with
// the sizes of the merge: the first cluster's radii, then the second's.
struct SizedClusters {
  Clusters<double> centres;
  std::vector<double> radii, masses;
  std::unique_ptr<LargeMonomers> large = std::make_unique<LargeMonomers>();
  std::vector<double> bounds;

  SizedSpheres spheres() {
    SizedSpheres sp{radii, masses};
    sp.largest = *std::max_element(radii.begin(), radii.end());
    sp.smallest = *std::min_element(radii.begin(), radii.end());
    sp.ordinary = sp.largest;
    bounds.assign(radii.size(), 0.0);
    sp.near_bound = bounds.data();
    sp.grower_large = large.get();
    return sp;
  }
};

std::vector<Point3T<double>> built_sized(int n, float kf, float df, std::int32_t seed,
                                         std::vector<double>& radii) {
  aggregate::Settings st{n, n, kf, df, aggregate::Mode::cluster_cluster, seed};
  const radii::Distribution d = *radii::Distribution::lognormal(1.6).distribution;
  PolydisperseAggregate a;
  const aggregate::Error e = build_polydisperse(st, d, a);
  EXPECT_FALSE(e) << e.message;
  std::vector<Point3T<double>> p;
  for (const aggregate::PointD& o : a.centres) p.push_back({o.x, o.y, o.z});
  radii.insert(radii.end(), a.radii.begin(), a.radii.end());
  return p;
}

SizedClusters sized_clusters_of(const Case& c) {
  SizedClusters cl;
  cl.centres.first = built_sized(c.np1, c.kfb, c.dfb, c.seed, cl.radii);
  cl.centres.second = built_sized(c.npc, c.kfb, c.dfb, c.seed + 1, cl.radii);
  for (const double a : cl.radii) cl.masses.push_back(mass_of_radius(a));
  return cl;
}

// Merges of sized clusters through every path of the teams: first clusters
// searched without cells and by cells, second clusters below and above the
// size from which a team takes on every trial and splits its trials into
// pieces (each piece searched with its own monomers' radii), merges that
// join at once, after many trials, or never.
const Case sized_cases[] = {
    {20, 12, 4.5f, 1.8f, 4.5f, 1.8f, 3},    {200, 40, 4.5f, 1.8f, 2.5f, 1.7f, 1},
    {600, 300, 1.3f, 1.8f, 1.3f, 1.8f, 1},  {24, 300, 1.3f, 1.8f, 20.0f, 2.8f, 1},
    {200, 120, 4.5f, 1.8f, 30.0f, 3.0f, 2}, {200, 120, 8.0f, 2.5f, 12.0f, 2.7f, 1},
    {600, 3000, 4.5f, 1.8f, 8.0f, 2.5f, 1},
};

TEST(ParallelTrials, TeamsLeaveWhatTheTrialsOneByOneLeaveSized) {
  const auto s = std::make_unique<StickingSpace<double>>();
  const std::vector<std::unique_ptr<TrialTeam>> teams = teams_of_each_kind();
  int joined_later = 0, joined_large_second = 0, failed = 0;
  for (const Case& c : sized_cases) {
    SizedClusters cl = sized_clusters_of(c);
    const SizedSpheres spheres = cl.spheres();
    ASSERT_LT(spheres.smallest, 0.8);  // sizes that differ
    ASSERT_GT(spheres.largest, 1.25);
    const Merged<double> one = merge<double>(*s, c, cl.centres, nullptr, spheres);
    const int trials = trials_of(c, one.gen);
    SCOPED_TRACE(testing::Message() << "np1 " << c.np1 << " npc " << c.npc << " kf " << c.kf
                                    << " df " << c.df << " seed " << c.seed << ": " << trials
                                    << " trials, not combined " << one.not_combined);
    ASSERT_GT(trials, 0);
    joined_later += one.not_combined == 0 && c.npc < 256 && trials > 64;
    joined_large_second += one.not_combined == 0 && c.npc >= 256 && trials > 1;
    failed += one.not_combined == 1 && trials == 10000;
    for (const auto& team : teams) {
      SCOPED_TRACE(testing::Message() << "team of " << team->size());
      expect_same_merge(merge<double>(*s, c, cl.centres, team.get(), spheres), one);
    }
  }
  EXPECT_GT(joined_later, 0);
  EXPECT_GT(joined_large_second, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
