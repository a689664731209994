#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "api/workspace_state.h"
#include "aggregate_checks.h"
#include "aggregation/addone.h"
#include "aggregation/combine.h"
#include "aggregation/fractal_law.h"
#include "aggregation/ppclus.h"
#include "aggregation/search_mode.h"
#include "aggregation/workspace.h"
#include "random/ran3.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace {

using aggregate_checks::law_rg;
using aggregate_checks::shape_of;

// The workspace the procedures below work in (several MB: on the heap).
WorkspaceState& ws() {
  static const std::unique_ptr<aggregate::Workspace> w = aggregate::Workspace::create();
  return WorkspaceAccess::state(*w);
}
StickingSpace<float>& sticking() { return ws().sticking; }

// A generator seeded afresh after its first draw, as a run starts.
Ran3State started(std::int32_t seed) {
  Ran3State g;
  std::int32_t s = seed;
  (void)ran3(g, s);
  return g;
}

// Number of draws that f makes on the workspace's generator, started from
// seed: the draw that follows it is looked up in a fresh copy of the stream.
int draws_made(std::int32_t seed, const std::function<void()>& f) {
  sticking().gen = started(seed);
  f();
  const float next = draw(sticking().gen);
  Ran3State fresh = started(seed);
  for (int k = 0; k < 200000; ++k) {
    if (draw(fresh) == next) return k;
  }
  return -1;
}

bool same_state(const Ran3State& a, const Ran3State& b) {
  return a.iff == b.iff && a.ma == b.ma && a.inext == b.inext;
}

void combine_indexed(std::int32_t np1, std::span<Point3> xp, std::int32_t npc,
                     std::span<Point3> xp2, float rkf1, float df, aggregate::Events& events) {
  combine<IndexedSearch, float>(sticking(), events, np1, xp, npc, xp2, rkf1, df);
}

// Grows the cluster xp[0..nptot) by one monomer, measured afresh.
void addone_fresh(std::int32_t nptot, std::span<Point3> xp, float rkf1, float df,
                  aggregate::Events& events) {
  StickingSpace<float>& s = sticking();
  grow_start<IndexedSearch, float>(s.grower, xp.first(static_cast<std::size_t>(nptot)));
  addone<IndexedSearch, float>(s.grower, s.tables, s.gen, events, nptot, xp, rkf1, df);
}

// The messages of the sticking procedures, laid out as the console program
// writes them.
class ConsoleText final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t, std::int32_t) override {
    merge_failure_line(line_);
    text.append(line_.view());
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    misfit_line1(line_, np3);
    text.append(line_.view());
    misfit_line2(line_, rn, rgn);
    text.append(line_.view());
  }
  void progress(const aggregate::Progress& p) override { last = p; }
  std::string text;
  aggregate::Progress last;  // the last progress reported

 private:
  TextLine line_;
};

// What f reports, as console text.
std::string console_of(const std::function<void(aggregate::Events&)>& f) {
  ConsoleText events;
  f(events);
  return events.text;
}

aggregate::Events quiet;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The result array of a run, filled with a mark that no build writes.
struct Aggregate {
  std::vector<Point3> xp = std::vector<Point3>(npd, Point3{9, 9, 9});
  std::string console;
  std::int32_t nsamp = 0;
  aggregate::Progress last;  // the last progress reported
};

Aggregate build(std::int32_t npart, std::int32_t nsamp, float kf, float df, std::int32_t mode,
                std::int32_t seed) {
  Aggregate a;
  a.nsamp = nsamp;
  const float rkf1 = length_scale(scaled_prefactor(kf, df), df);
  ConsoleText events;
  ppclus<IndexedSearch, float>(ws(), events, npart, a.nsamp, rkf1, df, mode, a.xp, seed);
  a.console = events.text;
  a.last = events.last;
  return a;
}

std::array<std::uint32_t, 3> bits(const Point3& p) {
  return {std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
          std::bit_cast<std::uint32_t>(p.z)};
}

std::span<const Point3> first(const Aggregate& a, std::int32_t n) {
  return std::span<const Point3>(a.xp).first(static_cast<std::size_t>(n));
}

TEST(StraightChain, ShortChainsAreCentredExactly) {
  const Aggregate five = build(5, 5, 1.0f, 1.0f, -1, 3);
  const float expected[] = {-4, -2, 0, 2, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(five.xp[i].x, expected[i]);
    EXPECT_EQ(five.xp[i].y, 0.0f);
    EXPECT_EQ(five.xp[i].z, 0.0f);
  }
  EXPECT_EQ(build(1, 1, 1.0f, 1.0f, -1, 3).xp[0].x, 0.0f);
  EXPECT_EQ(build(0, 0, 1.0f, 1.0f, -1, 3).xp[0].x, 9.0f);  // nothing written
}

TEST(StraightChain, LongChainCarriesTheRoundedRunningMean) {
  const Aggregate a = build(80000, 80000, 1.0f, 1.0f, -1, 3);
  EXPECT_EQ(a.xp[0].x, -79997.875f);
  EXPECT_EQ(a.xp[79999].x, 80000.125f);
  for (int i = 1; i < 80000; ++i) ASSERT_EQ(a.xp[i].x - a.xp[i - 1].x, 2.0f) << i;
}

TEST(Ppclus, SampleIsLimitedToCapacityAndRaisedToTheAggregate) {
  EXPECT_EQ(build(5, 100000, 1.0f, 1.0f, -1, 1).nsamp, npd);
  EXPECT_EQ(build(500, 100, 1.0f, 1.0f, -1, 1).nsamp, 500);
}

TEST(Ppclus, AggregatesOfOneOrNoMonomerCompleteAfterTheSeedingDraw) {
  for (std::int32_t mode : {0, 1}) {
    std::vector<Point3> xp(npd, Point3{9, 9, 9});
    std::int32_t nsamp = 1;
    const float rkf1 = 0.5f, df = 1.8f;
    sticking().gen = started(5);  // a build starts from the unseeded generator
    ppclus<IndexedSearch, float>(ws(), quiet, 1, nsamp, rkf1, df, mode, xp, 77);
    EXPECT_TRUE(same_state(sticking().gen, started(77)));
    EXPECT_EQ(xp[0].x, 0.0f);
    EXPECT_EQ(xp[1].x, 9.0f);
    std::int32_t nsamp0 = 10;
    xp[0] = Point3{9, 9, 9};
    ppclus<IndexedSearch, float>(ws(), quiet, 0, nsamp0, rkf1, df, mode, xp, 77);
    EXPECT_EQ(xp[0].x, 9.0f);  // no monomer written
  }
}

TEST(Ppclus, SeedsThatDifferOnlyInSignBuildTheSameAggregate) {
  for (std::int32_t mode : {0, 1}) {
    const Aggregate a = build(60, 60, 4.5f, 1.8f, mode, 2024);
    const Aggregate b = build(60, 60, 4.5f, 1.8f, mode, -2024);
    for (int i = 0; i < 60; ++i) {
      ASSERT_EQ(a.xp[i].x, b.xp[i].x);
      ASSERT_EQ(a.xp[i].y, b.xp[i].y);
      ASSERT_EQ(a.xp[i].z, b.xp[i].z);
    }
  }
}

TEST(Ppclus, SampleLargerThanTheAggregateDropsPassesUntilAMergeHitsTheSize) {
  const Aggregate a = build(7, 12, 4.5f, 1.8f, 0, 5);
  EXPECT_GT(a.last.pass, 1);  // passes were dropped
  EXPECT_EQ(a.last.largest, 7);
  EXPECT_EQ(a.xp[7].x, 9.0f);  // only the aggregate is written
  const auto s = shape_of(first(a, 7), 1e-3);
  EXPECT_GE(s.min_distance, 1.999);
  EXPECT_TRUE(s.contacts_connected);
}

// Properties of generated aggregates over sizes, prefactors and modes.
struct PropertyCase {
  std::int32_t n;
  float kf, df;
  std::int32_t mode;
  std::int32_t seed;
};

class AggregateProperties : public testing::TestWithParam<PropertyCase> {};

TEST_P(AggregateProperties, CentredTouchingAndFollowingTheLaw) {
  const PropertyCase c = GetParam();
  const Aggregate a = build(c.n, c.n, c.kf, c.df, c.mode, c.seed);
  const auto s = shape_of(first(a, c.n), 1e-3);
  EXPECT_LT(std::fabs(s.cx) + std::fabs(s.cy) + std::fabs(s.cz), 1e-3 * std::max(1.0, s.rg));
  EXPECT_GE(s.min_distance, 1.999);
  const bool merge_failed = count_of(a.console, "clusters were not combined") > 0;
  const bool misfit = count_of(a.console, "does not fit.") > 0;
  if (!merge_failed) {
    EXPECT_TRUE(s.contacts_connected);
  }
  const double law = law_rg(c.n, c.kf, c.df);
  if (c.mode > 0 && c.n >= 100 && !misfit) {
    EXPECT_NEAR(s.rg / law, 1.0, 1e-4);
  }
  if (c.mode == 0 && c.n >= 100 && !merge_failed) {
    EXPECT_NEAR(s.rg / law, 1.0, 2e-2);
  }
  // The same input builds the same aggregate, bit for bit.
  const Aggregate again = build(c.n, c.n, c.kf, c.df, c.mode, c.seed);
  for (int i = 0; i < c.n; ++i) {
    ASSERT_EQ(bits(a.xp[i]), bits(again.xp[i])) << i;
  }
}

std::vector<PropertyCase> property_cases() {
  std::vector<PropertyCase> v;
  const std::pair<float, float> laws[] = {{4.5f, 1.8f}, {1.3f, 1.8f}, {1.0f, 2.5f}, {2.0f, 1.5f}};
  for (std::int32_t mode : {0, 1}) {
    for (auto [kf, df] : laws) {
      for (std::int32_t n : {2, 3, 10, 100, 1000}) v.push_back({n, kf, df, mode, 1000 + n});
    }
  }
  v.push_back({100, 4.5f, 1.8f, 0, -7});
  v.push_back({100, 4.5f, 1.8f, 1, 123456789});
  return v;
}

INSTANTIATE_TEST_SUITE_P(ModesSizesLaws, AggregateProperties, testing::ValuesIn(property_cases()),
                         [](const testing::TestParamInfo<PropertyCase>& p) {
                           const PropertyCase& c = p.param;
                           return std::string(c.mode == 0 ? "cc" : "pc") + "_n" +
                                  std::to_string(c.n) + "_kf" +
                                  std::to_string(static_cast<int>(c.kf * 10)) + "_df" +
                                  std::to_string(static_cast<int>(c.df * 10)) + "_seed" +
                                  std::to_string(c.seed < 0 ? -c.seed : c.seed);
                         });

TEST(Combine, TwoMonomersSitAtOppositeEndsOfARandomUnitVector) {
  std::array<Point3, 2> xp{};
  std::array<Point3, 1> xp2{Point3{5, 5, 5}};
  const float rkf1 = 0.5f, df = 1.8f;
  EXPECT_EQ(draws_made(11, [&] { combine_indexed(1, xp, 1, xp2, rkf1, df, quiet); }), 2);
  EXPECT_EQ(xp[1].x, -xp[0].x);
  EXPECT_EQ(xp[1].y, -xp[0].y);
  EXPECT_EQ(xp[1].z, -xp[0].z);
  EXPECT_NEAR(std::hypot(xp[0].x, xp[0].y, xp[0].z), 1.0, 1e-6);
  EXPECT_EQ(xp2[0].x, 5.0f);  // the second monomer's copy is not read
}

TEST(Combine, SingleMonomerJoiningAClusterIsExactlyAddone) {
  const std::array<Point3, 3> chain{Point3{-2, 0, 0}, Point3{0, 0, 0}, Point3{2, 0, 0}};
  std::array<Point3, 4> by_combine{}, by_addone{};
  std::copy(chain.begin(), chain.end(), by_combine.begin());
  std::copy(chain.begin(), chain.end(), by_addone.begin());
  std::array<Point3, 1> single{};
  const float rkf1 = length_scale(scaled_prefactor(4.5f, 1.8f), 1.8f), df = 1.8f;
  sticking().gen = started(99);
  combine_indexed(3, by_combine, 1, single, rkf1, df, quiet);
  sticking().gen = started(99);
  addone_fresh(3, by_addone, rkf1, df, quiet);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(by_combine[i].x, by_addone[i].x);
    EXPECT_EQ(by_combine[i].y, by_addone[i].y);
    EXPECT_EQ(by_combine[i].z, by_addone[i].z);
  }
}

TEST(Combine, GeneralCaseUsesTwoDrawsPerTrialAndKeepsTheFirstClusterRigid) {
  const float df = 1.8f;
  const float rkf1 = length_scale(scaled_prefactor(4.5f, df), df);
  for (std::int32_t seed : {1, 2, 3, 4, 5}) {
    std::array<Point3, 4> xp{Point3{-1, 0, 0}, Point3{1, 0, 0}};
    std::array<Point3, 2> xp2{Point3{0, -1, 0}, Point3{0, 1, 0}};
    std::string console;
    const int draws = draws_made(seed, [&] { console = console_of([&](aggregate::Events& e) { combine_indexed(2, xp, 2, xp2, rkf1, df, e); }); });
    EXPECT_EQ(draws % 2, 0);
    EXPECT_GT(draws, 0);
    EXPECT_EQ(console, "");
    // The first cluster moved as one; the joined cluster is centred.
    EXPECT_NEAR(xp[1].x - xp[0].x, 2.0, 1e-6);
    EXPECT_NEAR(xp[1].y - xp[0].y, 0.0, 1e-6);
    const auto s = shape_of(xp, 1e-4);
    EXPECT_NEAR(s.cx, 0.0, 1e-6);
    EXPECT_NEAR(s.cy, 0.0, 1e-6);
    EXPECT_NEAR(s.cz, 0.0, 1e-6);
    EXPECT_GE(s.min_distance, 2.0 - 1e-6);
    EXPECT_TRUE(s.contacts_connected);
  }
}

TEST(Combine, ExhaustedTrialsReportOnceAndStillJoin) {
  // A length scale this large puts the centres so far apart that no trial
  // comes within capture distance.
  const float rkf1 = 50.0f, df = 1.8f;
  std::array<Point3, 4> xp{Point3{-1, 0, 0}, Point3{1, 0, 0}, Point3{7, 7, 7}, Point3{7, 7, 7}};
  std::array<Point3, 2> xp2{Point3{0, 0, -1}, Point3{0, 0, 1}};
  std::string console;
  EXPECT_EQ(draws_made(8, [&] { console = console_of([&](aggregate::Events& e) { combine_indexed(2, xp, 2, xp2, rkf1, df, e); }); }),
            20000);
  EXPECT_EQ(console, " clusters were not combined\r\n");
  const auto s = shape_of(xp, 1e-4);
  EXPECT_NEAR(s.cx, 0.0, 1e-4);
  EXPECT_NEAR(s.cz, 0.0, 1e-4);
  // Joined where the last trial left them, far apart.
  for (int i = 0; i < 2; ++i) {
    for (int j = 2; j < 4; ++j) {
      EXPECT_GT(std::hypot(xp[i].x - xp[j].x, xp[i].y - xp[j].y, xp[i].z - xp[j].z), 4.0);
    }
  }
  EXPECT_NEAR(xp[3].z - xp[2].z, 2.0, 1e-5);  // translated only, never turned
}

TEST(Addone, ShuffleDrawsOncePerCandidateAndTheNewMonomerTouches) {
  const float df = 1.8f;
  const float rkf1 = length_scale(scaled_prefactor(4.5f, df), df);
  std::array<Point3, 4> xp{Point3{-2, 0, 0}, Point3{0, 0, 0}, Point3{2, 0, 0}};
  std::string console;
  const int draws = draws_made(5, [&] { console = console_of([&](aggregate::Events& e) { addone_fresh(3, xp, rkf1, df, e); }); });
  // The target distance is 2.83: the two ends are candidates, the middle
  // monomer is not. Two shuffle draws, then one trial, since every point of
  // an end's contact circle is free.
  EXPECT_EQ(draws, 3);
  EXPECT_EQ(console, "");
  const auto s = shape_of(xp, 1e-4);
  EXPECT_GE(s.min_distance, 1.999);
  EXPECT_TRUE(s.contacts_connected);
  EXPECT_NEAR(s.rg, 2.0 * rkf1 * std::pow(4.0, 1.0 / df), 1e-4);
}

TEST(Addone, ClusterWiderThanTheLawIsToldAndStillGrows) {
  // A straight chain of 20 is far wider than 21 monomers with kf 20 and
  // Df 2.5 may be: the monomer goes just outside the farthest one.
  const float df = 2.5f;
  const float rkf1 = length_scale(scaled_prefactor(20.0f, df), df);
  std::vector<Point3> xp(21);
  for (int i = 0; i < 20; ++i) xp[i].x = 2.0f * static_cast<float>(i) - 19.0f;
  const std::string console =
      console_of([&](aggregate::Events& e) { addone_fresh(20, xp, rkf1, df, e); });
  ASSERT_GE(count_of(console, "+particle  21  does not fit.   new rn, rgn:\r\n"), 1u);
  EXPECT_EQ(console.substr(0, 45 + 18),
            "+particle  21  does not fit.   new rn, rgn:\r\n   20.80   11.53\r\n");
  const auto s = shape_of(xp, 1e-3);
  EXPECT_GE(s.min_distance, 1.999);
  EXPECT_TRUE(s.contacts_connected);
}

TEST(Addone, ClusterWithAMonomerAtInfinityStillTakesTheNewOne) {
  // No distance reaches a monomer at infinity and a pass finds no
  // candidate: the call must end all the same, with the new monomer on the
  // z axis at distance rn (here infinite), the misfit told for the too
  // wide cluster and for the failed pass.
  const float df = 1.8f;
  const float rkf1 = length_scale(scaled_prefactor(4.5f, df), df);
  std::vector<Point3> xp(4);
  xp[0] = Point3{-1.0f, 0.0f, 0.0f};
  xp[1] = Point3{1.0f, 0.0f, 0.0f};
  xp[2] = Point3{INFINITY, 0.0f, 0.0f};
  const std::string console = console_of([&](aggregate::Events& e) { addone_fresh(3, xp, rkf1, df, e); });
  EXPECT_EQ(count_of(console, "+particle   4  does not fit.   new rn, rgn:\r\n"), 2u) << console;
  EXPECT_TRUE(std::isnan(xp[3].z) || std::isinf(xp[3].z));
}

// A straight chain of n touching monomers along a random direction,
// centred, in Real.
template <class Real>
std::vector<Point3T<Real>> chain_along(std::mt19937& rng, int n) {
  std::normal_distribution<double> g(0.0, 1.0);
  double u[3] = {g(rng), g(rng), g(rng)};
  const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  std::vector<Point3T<Real>> c;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * i - (n - 1.0);
    c.push_back({static_cast<Real>(t * u[0] / norm), static_cast<Real>(t * u[1] / norm),
                 static_cast<Real>(t * u[2] / norm)});
  }
  return c;
}

// Centre distance in double.
template <class Real>
double distance(const Point3T<Real>& a, const Point3T<Real>& b) {
  const double dx = double{a.x} - b.x, dy = double{a.y} - b.y, dz = double{a.z} - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The overlap test of monomer sticking, in Real: squared distance below
// 3.999 in float, 3.999996 in double.
template <class Real>
bool overlap_in(const Point3T<Real>& a, const Point3T<Real>& b) {
  constexpr Real bound = std::is_same_v<Real, float> ? Real(3.999f) : Real(3.999996);
  const Real dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz < bound;
}

// A unit in the last place of Real at the size of v.
template <class Real>
double ulp_at(double v) {
  return std::ldexp(1.0, std::ilogb(std::max(std::fabs(v), 1.0)) + 1 -
                             std::numeric_limits<Real>::digits);
}

template <class Real>
class LastResort : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(LastResort, Precisions);

TYPED_TEST(LastResort, PutsTheMonomerAtTheFarthestTipAsCloseToContactAsRealAllows) {
  // Chains from a few radii to tens of thousands of radii long, whose
  // farthest end the point must touch radially outward: within a few units
  // in the last place of its coordinates of centre distance 2, overlapping
  // nothing by the test in Real. In float, long chains round the tip into
  // the overlap bound and the point must be moved out to pass it.
  using Real = TypeParam;
  const auto g = std::make_unique<GrowingCluster<Real>>();
  std::mt19937 rng(314);
  int moved_out = 0;
  for (const int n : {2, 3, 10, 300, 3000, 20000, 60000}) {
    for (int k = 0; k < 6; ++k) {
      std::vector<Point3T<Real>> c = chain_along<Real>(rng, n);
      if (k % 2 == 1) std::reverse(c.begin(), c.end());  // the farthest first or last
      grow_start<IndexedSearch, Real>(*g, c);
      const Real rmax = std::sqrt(g->measures.r2_max);
      const Point3T<Real> p = beyond_farthest<Real>(*g, c, rmax, Real(-1));
      // The farthest monomer, the first of them in index order.
      std::size_t f = 0;
      while (!(g->measures.r2[f] == g->measures.r2_max)) ++f;
      const double d = distance(p, c[f]);
      const double size = double{rmax} + 2.0;
      SCOPED_TRACE(testing::Message() << "chain of " << n << ", distance " << d);
      EXPECT_LE(std::fabs(d - 2.0), 4.0 * ulp_at<Real>(size));
      EXPECT_NEAR(distance(p, Point3T<Real>{}), double{rmax} + 2.0, 4.0 * ulp_at<Real>(size));
      for (const Point3T<Real>& q : c) ASSERT_FALSE(overlap_in(p, q));
      if (d > 2.0 + ulp_at<Real>(size)) ++moved_out;
    }
  }
  if (std::is_same_v<Real, float>) {
    EXPECT_GT(moved_out, 0);  // the nudging outward really ran
  }
}

TYPED_TEST(LastResort, TiedFarthestMonomersTheFirstIsTouched) {
  using Real = TypeParam;
  const auto g = std::make_unique<GrowingCluster<Real>>();
  // Two pairs symmetric about the centre: all four equally far.
  std::vector<Point3T<Real>> c{{3, 4, 0}, {-3, -4, 0}, {0, 0, 5}, {0, 0, -5}};
  grow_start<IndexedSearch, Real>(*g, c);
  const Point3T<Real> p = beyond_farthest<Real>(*g, c, Real(5), Real(-1));
  EXPECT_NEAR(double{p.x}, 3.0 * 7.0 / 5.0, 1e-5);
  EXPECT_NEAR(double{p.y}, 4.0 * 7.0 / 5.0, 1e-5);
  EXPECT_EQ(p.z, Real(0));
}

// Grows a cluster of the dense law kf 20, Df 2.5 one monomer at a time, as
// particle-cluster aggregation does, and checks every monomer that no pass
// could place right after its own recentring: touching a monomer within a
// few units in the last place of its coordinates, and overlapping none.
TEST(Addone, DenseLawMonomersThatNoPassCanPlaceTouchTheCluster) {
  struct AtTip final : aggregate::Events {
    std::vector<std::int32_t> np3;
    void monomer_beyond_farthest(std::int32_t n) override { np3.push_back(n); }
  };
  const float df = 2.5f;
  const float rkf1 = length_scale(scaled_prefactor(20.0f, df), df);
  StickingSpace<float>& s = sticking();
  std::vector<Point3> xp(3001);
  std::array<Point3, 1> single{};
  AtTip events;
  s.gen = started(12345);
  combine_indexed(1, xp, 1, single, rkf1, df, events);
  grow_start<IndexedSearch, float>(s.grower, std::span<Point3>(xp).first(2));
  std::size_t checked = 0;
  double worst = 0.0;
  for (std::int32_t n = 2; n < 3000; ++n) {
    addone<IndexedSearch, float>(s.grower, s.tables, s.gen, events, n, xp, rkf1, df);
    if (checked == events.np3.size()) continue;
    ASSERT_EQ(events.np3.back(), n + 1);
    const Point3& p = xp[static_cast<std::size_t>(n)];
    double nearest = INFINITY, size = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      const Point3& q = xp[static_cast<std::size_t>(i)];
      nearest = std::min(nearest, distance(p, q));
      size = std::max(size, distance(q, Point3{}));
      ASSERT_FALSE(overlap_in(p, q)) << "monomer " << n + 1 << " overlaps monomer " << i + 1;
    }
    const double error = std::fabs(nearest - 2.0) / ulp_at<float>(size + 2.0);
    worst = std::max(worst, error);
    EXPECT_LE(error, 4.0) << "monomer " << n + 1 << ", " << nearest << " from its nearest";
    checked = events.np3.size();
  }
  EXPECT_GE(checked, 5u);  // the passes really ran out, more than once
}

}  // namespace
