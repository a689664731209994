// The overlap and the coat: Rg and contacts scaled by (1 - C), the range of
// C and the three monomers that stop it, the coat's thickness as typed.

#include <gtest/gtest.h>

#include <cmath>

#include "solver_checks.h"
#include "solvers/post_steps.h"

using namespace aggregate::detail;
using solver_checks::Vec3;

namespace {

// The radii of n equal monomers, in the unit the centres use.
std::vector<double> ones(std::size_t n) { return std::vector<double>(n, 1.0); }

TEST(Overlap, RgAndEveryDistanceScaleByOneLessC) {
  for (const char* name : {"cluster-cluster-50", "particle-cluster-100"}) {
    const auto centres = solver_checks::fixture(name);
    const double rg = solvers::centre_rg(centres);
    // The last value lies just below 1 - sqrt(3)/2, about 0.134, the limit for three monomers in
    // mutual contact, so no arrangement of touching monomers refuses it.
    for (double c : {0.01, 0.1, 0.13}) {
      const auto moved = solvers::overlapped(centres, c);
      EXPECT_NEAR(solvers::centre_rg(moved), (1 - c) * rg, 1e-13 * rg) << name << " C " << c;
      // The distances alone would allow the whole cluster to drift. An unmoved centroid fixes it:
      // each centre moves towards the centroid by the share C of its distance.
      const Vec3 g0 = solvers::centroid(centres), g1 = solvers::centroid(moved);
      EXPECT_NEAR(g1.x, g0.x, 1e-12);
      EXPECT_NEAR(g1.y, g0.y, 1e-12);
      EXPECT_NEAR(g1.z, g0.z, 1e-12);
      // The strides pick a sample of the pairs, with j below i so that no pair is taken twice.
      for (std::size_t i = 1; i < centres.size(); i += 7)
        for (std::size_t j = 0; j < i; j += 3) {
          const double d0 = std::sqrt(analysis::distance2(centres[i], centres[j]));
          const double d1 = std::sqrt(analysis::distance2(moved[i], moved[j]));
          EXPECT_NEAR(d1, (1 - c) * d0, 1e-12 * d0);
        }
    }
  }
}

TEST(Overlap, RangeIsZeroToBelowOne) {
  const auto centres = solver_checks::fixture("cluster-cluster-50");
  // NaN compares false with everything, so a range check written as two rejections would let it
  // through. It has to be refused with the same message as the rest.
  for (double c : {-0.01, 1.0, 1.5, double(NAN)}) {
    const auto why = solvers::overlap_refusal(centres, ones(centres.size()), c);
    ASSERT_TRUE(why.has_value()) << c;
    EXPECT_NE(why->find("[0, 1)"), std::string::npos) << *why;
  }
  EXPECT_FALSE(solvers::overlap_refusal(centres, ones(centres.size()), 0).has_value());
  // Touching monomers take every C up to 1 - sqrt(3)/2 whatever their arrangement.
  EXPECT_FALSE(solvers::overlap_refusal(centres, ones(centres.size()), 0.1339).has_value());
}

TEST(Overlap, ThreeMonomersThatWouldMeetStopItAtTheirLimit) {
  struct Case {
    std::vector<Vec3> centres;
    double limit;  // the largest C at which no three share more than a point
    const char* shown;
  };
  // In a triangle of side 2(1 - C) the farthest point from the corners is 2(1 - C)/sqrt(3) away
  // from each; the three unit spheres share more than that point once this drops below 1, so C
  // stops at 1 - sqrt(3)/2. In the chain the end spheres, 4(1 - C) apart, meet at C = 0.5.
  const double h = std::sqrt(3.0);
  const Case cases[] = {
      {{{0, 0, 0}, {2, 0, 0}, {1, h, 0}}, 1 - h / 2, "at most 0.133974"},  // a triangle of contacts
      {{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, 0.5, "at most 0.500000"},        // a straight chain
      {{{0, 0, 0}, {2, 0, 0}}, 1.0, ""},                                   // a dimer: no three at all
  };
  for (const Case& c : cases) {
    const auto radii = ones(c.centres.size());
    EXPECT_FALSE(solvers::overlap_refusal(c.centres, radii, c.limit - 1e-6).has_value()) << c.limit;
    // For the dimer the limit is the end of the range itself, so there is no refusal over three
    // monomers to look for.
    if (c.limit >= 1) continue;
    const auto why = solvers::overlap_refusal(c.centres, radii, c.limit + 1e-3);
    ASSERT_TRUE(why.has_value()) << c.limit;
    // Monomers are numbered from 1 in the message, though the list starts at index 0.
    EXPECT_NE(why->find("monomers 1, 2 and 3"), std::string::npos) << *why;
    EXPECT_NE(why->find(c.shown), std::string::npos) << *why;
  }
}

TEST(Coat, ThicknessInMonomerRadiiOrWithAUnit) {
  std::string problem;
  // The radius that turns a thickness with a unit into monomer radii: 2 nm over 20 nm is 0.1, and
  // 0.01 um is 10 nm, so 0.5.
  const auto radius = units::parse_length("20nm", problem);
  struct Case {
    const char* text;
    bool with_radius;
    bool accepted;
    solvers::CoatKind kind;
    double thickness;
  };
  using K = solvers::CoatKind;
  // A bare number is already in monomer radii; one with a unit needs the radius, so "shell:2nm" is
  // refused without it. Zero is fine for the sphere, which then just encloses the monomers, but a
  // shell of zero is no coat.
  const Case cases[] = {
      {"shell:0.2", false, true, K::shell, 0.2}, {"sphere:0", false, true, K::sphere, 0},
      {"shell:2nm", true, true, K::shell, 0.1},  {"sphere:0.01um", true, true, K::sphere, 0.5},
      {"shell:2nm", false, false, K::none, 0},   {"shell:0", false, false, K::none, 0},
      {"shell:-1", false, false, K::none, 0},    {"sphere:-0.1", false, false, K::none, 0},
      {"bubble:1", false, false, K::none, 0},    {"shell", false, false, K::none, 0},
      {"shell:inf", false, false, K::none, 0},   {"shell:2 parsecs", true, false, K::none, 0},
  };
  for (const Case& c : cases) {
    // The string is shared by the cases. Left uncleared, an earlier message would satisfy the
    // check that a refusal explains itself.
    problem.clear();
    const auto coat = solvers::parse_coat(c.text, c.with_radius ? radius : std::nullopt, problem);
    EXPECT_EQ(coat.has_value(), c.accepted) << c.text << ": " << problem;
    if (!coat) {
      EXPECT_FALSE(problem.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(coat->kind, c.kind) << c.text;
    EXPECT_NEAR(coat->thickness, c.thickness, 1e-15) << c.text;
  }
}

TEST(Coat, EnclosingSphereReachesTheFarthestMonomer) {
  // The centroid is (2.5, 0.5, 0). Four unequal distances from it make sure that the radius comes
  // from the farthest monomer and not from an average or from the last one.
  const std::vector<Vec3> centres = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 2, 0}};
  const auto monomers = solvers::monomer_balls(centres, ones(4));
  const auto sphere = solvers::coat_balls(monomers, {solvers::CoatKind::sphere, 0.5});
  ASSERT_EQ(sphere.size(), 1u);
  EXPECT_DOUBLE_EQ(sphere[0].c.x, 2.5);
  EXPECT_DOUBLE_EQ(sphere[0].c.y, 0.5);
  // The farthest centre, (0, 0, 0), lies sqrt(6.5) from the centroid.
  EXPECT_DOUBLE_EQ(sphere[0].r, std::sqrt(6.5) + 1 + 0.5);
  const auto shells = solvers::coat_balls(monomers, {solvers::CoatKind::shell, 0.25});
  // One shell for each monomer, in the order of the monomers and on the same centres.
  ASSERT_EQ(shells.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shells[i].c.x, centres[i].x);
    EXPECT_EQ(shells[i].r, 1.25);
  }
}

}  // namespace
