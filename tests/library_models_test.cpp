// The growth models and the polydisperse builds through the library's
// face: the same aggregates as their engines build, their settings checked
// and refused by name, their storage in doubles.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "api/polydisperse_build.h"
#include "growth/growth.h"
#include "radii/radii_text.h"

using namespace aggregate::detail;

namespace {

// Sizes are compared first, so memcmp never reads past the shorter span. The comparison is
// bitwise, with no tolerance: 0.0 and -0.0 count as different, and two NaNs with the same bits
// count as equal.
bool same_bits(std::span<const aggregate::PointD> a, std::span<const aggregate::PointD> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

TEST(GrowthModels, TheFaceBuildsTheEnginesAggregates) {
  for (const aggregate::Mode mode : {aggregate::Mode::bpca, aggregate::Mode::bcca,
                                     aggregate::Mode::dla, aggregate::Mode::dlca,
                                     aggregate::Mode::rlca}) {
    SCOPED_TRACE(std::string(aggregate::mode_name(mode)));
    EXPECT_TRUE(aggregate::is_growth_model(mode));
    EXPECT_EQ(aggregate::mode_of(aggregate::mode_name(mode)), mode);
    aggregate::Settings s;
    s.mode = mode;
    s.npart = 150;
    s.seed = 9;
    s.growth.sticking = 0.5;
    s.df = 7.0f;  // not read: no law
    const aggregate::Checked c = aggregate::check(s);
    ASSERT_FALSE(c.error) << c.error.message;
    // The precision is left at its default above, so this pins what the check settles on for a
    // growth model.
    EXPECT_EQ(c.settings.precision, aggregate::Precision::refined);
    const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
    ASSERT_FALSE(b.error) << b.error.message;
    // The engine's settings must repeat the npart, seed and sticking given to s. Everything else
    // stays at its default on both sides, so the bitwise match below also relies on those defaults
    // agreeing.
    growth::GrowthSettings g;
    // The two model enumerations are linked through the mode's name, and the result is
    // dereferenced without a test, so each name in the loop must be known to the engine.
    g.model = *growth::model_of(aggregate::mode_name(mode));
    g.npart = 150;
    g.seed = 9;
    g.sticking = 0.5;
    std::vector<aggregate::PointD> direct(150);
    ASSERT_FALSE(growth::grow(g, direct));
    EXPECT_TRUE(same_bits(b.points, direct));
    EXPECT_EQ(b.radii, std::vector<double>(150, 1.0));
    EXPECT_EQ(b.outcome.n, 150);
    EXPECT_EQ(b.outcome.passes, 1);
    EXPECT_GT(b.outcome.moves, 0);
    // Float storage cannot hold them.
    const auto ws = aggregate::Workspace::create();
    ASSERT_TRUE(ws);
    std::vector<aggregate::Point> floats(150);
    // The same settings passed the check above; it is the element type of the output span that
    // brings the refusal.
    EXPECT_EQ(aggregate::build(*ws, s, floats).code, aggregate::Errc::precision);
  }
}

TEST(GrowthModels, SettingsOutOfRangeAreRefusedByName) {
  struct Row {
    aggregate::Mode mode;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(aggregate::Settings&);
    aggregate::Errc want;
    const char* says;
  };
  // Each row spoils one setting of an otherwise ordinary 100-particle run, so the expected code
  // can be traced to that change alone.
  const Row rows[] = {
      {aggregate::Mode::dlca, [](aggregate::Settings& s) { s.growth.volume_fraction = 0.5; },
       aggregate::Errc::growth, "volume_fraction = 0.5"},
      {aggregate::Mode::rlca, [](aggregate::Settings& s) { s.growth.sticking = 0; },
       aggregate::Errc::growth, "sticking = 0"},
      {aggregate::Mode::dla, [](aggregate::Settings& s) { s.growth.step = 3; },
       aggregate::Errc::growth, "step = 3"},
      {aggregate::Mode::dlca, [](aggregate::Settings& s) { s.growth.clusters = 0; },
       aggregate::Errc::growth, "clusters = 0"},
      {aggregate::Mode::bpca, [](aggregate::Settings& s) { s.npart = 0; }, aggregate::Errc::npart,
       "npart = 0"},
      {aggregate::Mode::bcca, [](aggregate::Settings& s) { s.radii.shape = aggregate::RadiiShape::lognormal; },
       aggregate::Errc::radii, "radii = lognormal:1: the growth model bcca builds equal spheres"},
  };
  for (const Row& row : rows) {
    aggregate::Settings s;
    s.mode = row.mode;
    s.npart = 100;
    row.change(s);
    const aggregate::Error e = aggregate::check(s).error;
    EXPECT_EQ(e.code, row.want) << e.message;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the message must open with the setting's name and value, and may go on after it.
    EXPECT_EQ(e.message.rfind(row.says, 0), 0u) << e.message;
    // The build must refuse with the same code as the check, without the caller having run the
    // check first.
    EXPECT_EQ(aggregate::build_double(s).error.code, row.want);
  }
  // A run that cannot finish within its bound says so and writes nothing.
  aggregate::Settings s;
  s.mode = aggregate::Mode::dlca;
  s.npart = 200;
  // Ten moves are too few to join 200 particles, so the failure comes from the run itself.
  s.growth.max_moves = 10;
  const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
  EXPECT_EQ(b.error.code, aggregate::Errc::unfinished) << b.error.message;
  EXPECT_TRUE(b.points.empty());
}

TEST(Polydisperse, TheFaceBuildsTheEnginesAggregates) {
  for (const aggregate::Mode mode : {aggregate::Mode::particle_cluster,
                                     aggregate::Mode::cluster_cluster, aggregate::Mode::chain}) {
    aggregate::Settings s;
    s.mode = mode;
    s.npart = 300;
    s.seed = 4;
    s.radii.shape = aggregate::RadiiShape::lognormal;
    s.radii.sigma_g = 1.2;
    const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
    ASSERT_FALSE(b.error) << b.error.message;
    PolydisperseAggregate direct;
    // The 1.2 here must equal sigma_g above, or the two builds draw from different distributions.
    ASSERT_FALSE(build_polydisperse(s, *radii::Distribution::lognormal(1.2).distribution, direct));
    EXPECT_TRUE(same_bits(b.points, direct.centres)) << aggregate::mode_name(mode);
    EXPECT_EQ(b.radii, direct.radii);
    // Rules out a build that ignored the distribution and left every radius at 1.
    EXPECT_NE(b.radii, std::vector<double>(300, 1.0));
    // Without room for the radii, the build is refused: they are its result.
    const auto ws = aggregate::Workspace::create();
    ASSERT_TRUE(ws);
    std::vector<aggregate::PointD> out(300);
    EXPECT_EQ(aggregate::build(*ws, s, out).code, aggregate::Errc::radii);
    std::vector<double> radii(300);
    // The workspace is the one just used for the refused build, so the match below also shows that
    // the refusal left nothing behind that alters a later result.
    EXPECT_FALSE(aggregate::build(*ws, s, out, radii));
    EXPECT_TRUE(same_bits(out, b.points));
  }
}

TEST(Polydisperse, RadiiDescriptionsReadBackAndRefusals) {
  // The texts must already be in the form radii_name writes, since the round trip compares whole
  // strings.
  for (const char* text : {"lognormal:1.3", "normal:1,0.2", "equal"}) {
    const aggregate::ParsedRadii p = aggregate::radii_of(text);
    ASSERT_FALSE(p.error) << p.error.message;
    EXPECT_EQ(aggregate::radii_name(p.radii), text);
  }
  const struct {
    const char* text;
    const char* says;
  } bad[] = {{"lognormal:0.5", "sigma_g"}, {"normal:-1,0.2", "mean"}, {"gamma:2", "gamma"},
             {"list:/no/such/file", "/no/such/file"}};
  // Here the expected text may stand anywhere in the message, unlike the prefix test for the
  // growth settings.
  for (const auto& b : bad) {
    const aggregate::ParsedRadii p = aggregate::radii_of(b.text);
    EXPECT_EQ(p.error.code, aggregate::Errc::radii) << b.text;
    EXPECT_NE(p.error.message.find(b.says), std::string::npos) << p.error.message;
  }
  aggregate::Settings s;
  s.radii.shape = aggregate::RadiiShape::list;  // with no values
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::radii);
  s.radii.values = {1.0, 2.0, 4.0};
  EXPECT_FALSE(aggregate::check(s).error);
  const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
  ASSERT_FALSE(b.error) << b.error.message;
  // The cube root of 1 * 2 * 4 = 8 is 2, while the arithmetic mean would be 7/3, so the list tells
  // the two apart.
  EXPECT_DOUBLE_EQ(b.radius_unit, 2.0);  // the geometric mean of the list
}

}  // namespace
