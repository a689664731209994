// The dipole lattice: the streamed sweep against every site of the box
// tested one by one, lattice-point counts of a sphere, and the voxel
// volume converging to the spheres' volume, to the union's with overlap
// and to the dimer's lens.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver_checks.h"
#include "solvers/post_steps.h"
#include "solvers/voxels.h"

using namespace aggregate::detail;
using solver_checks::Vec3;
using solvers::Ball;

namespace {

constexpr double pi = std::numbers::pi;

std::vector<Ball> unit_balls(const std::vector<Vec3>& centres) {
  return solvers::monomer_balls(centres, std::vector<double>(centres.size(), 1.0));
}

double voxel_volume(const std::vector<Ball>& monomers, const std::vector<Ball>& coats, int n) {
  const solvers::Voxels v(monomers, coats, n, {!coats.empty(), false});
  const double d = v.spacing();
  return static_cast<double>(v.count().total) * d * d * d;
}

TEST(Voxels, LatticePointsOfASphere) {
  // Sites (I, J, K) with I^2 + J^2 + K^2 <= R^2, surface included: 7 for
  // R = 1 (n = 2), 33 for R = 2 (n = 4), 123 for R = 3 (n = 6).
  const std::vector<Ball> one = {{{0, 0, 0}, 1}};
  for (auto [n, sites] : {std::pair{2, 7}, std::pair{4, 33}, std::pair{6, 123}}) {
    const solvers::Voxels v(one, {}, n, {});
    const solvers::DipoleCounts c = v.count();
    EXPECT_EQ(c.total, sites) << n;
    EXPECT_EQ(c.by_material, std::vector<std::int64_t>{sites});
    EXPECT_EQ(c.low, (std::array<std::int32_t, 3>{-n / 2, -n / 2, -n / 2}));
    EXPECT_EQ(c.high, (std::array<std::int32_t, 3>{n / 2, n / 2, n / 2}));
  }
}

TEST(Voxels, SweepIsTheSiteBySiteRuleInOrder) {
  const auto cc50 = solver_checks::fixture("cluster-cluster-50");
  const auto necked = unit_balls(solvers::overlapped(cc50, 0.12));
  const std::vector<Ball> few = {{{0.3, -0.2, 0.1}, 1}, {{2.1, 0.4, -0.3}, 1}, {{1.0, 2.0, 0.5}, 1}};
  // Centres on lattice sites: sites lie exactly on the spheres.
  const std::vector<Ball> on_sites = {{{0, 0, 0}, 1}, {{2, 0, 0}, 1}, {{1, 1, 1}, 1}};
  struct Case {
    const char* name;
    std::vector<Ball> monomers, coats;
    int n;
    solvers::Materials materials;
  };
  const Case cases[] = {
      {"touching, one material", unit_balls(cc50), {}, 6, {}},
      {"necked with shells, necks their own", necked, solvers::coat_balls(necked, {solvers::CoatKind::shell, 0.3}), 5,
       {true, true}},
      {"necked, necks monomer material", necked, {}, 7, {false, false}},
      {"enclosing sphere", few, solvers::coat_balls(few, {solvers::CoatKind::sphere, 0.4}), 8, {true, false}},
      {"sites on the spheres", on_sites, solvers::coat_balls(on_sites, {solvers::CoatKind::shell, 0.5}), 2, {true, true}},
  };
  for (const Case& c : cases) {
    const solvers::Voxels v(c.monomers, c.coats, c.n, c.materials);
    const auto swept = solver_checks::sites_of(v);
    const auto expected = solver_checks::sites_one_by_one(c.monomers, c.coats, c.n, c.materials);
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(swept.size(), expected.size()) << c.name;
    EXPECT_TRUE(swept == expected) << c.name;
    const solvers::DipoleCounts counts = v.count();
    EXPECT_EQ(counts.total, static_cast<std::int64_t>(expected.size())) << c.name;
    std::vector<std::int64_t> by(c.materials.count(), 0);
    std::int64_t necks = 0;
    for (const auto& s : expected) {
      ++by[s.material - 1];
      necks += s.neck;
    }
    EXPECT_EQ(counts.by_material, by) << c.name;
    EXPECT_EQ(counts.in_necks, necks) << c.name;
  }
}

TEST(Voxels, CoatNeverTakesAMonomerSite) {
  const auto necked = unit_balls(solvers::overlapped(solver_checks::fixture("particle-cluster-100"), 0.05));
  const solvers::DipoleCounts bare = solvers::Voxels(necked, {}, 8, {}).count();
  for (const solvers::Coat coat : {solvers::Coat{solvers::CoatKind::shell, 0.4}, solvers::Coat{solvers::CoatKind::sphere, 0}}) {
    const auto coats = solvers::coat_balls(necked, coat);
    const solvers::DipoleCounts coated = solvers::Voxels(necked, coats, 8, {true, false}).count();
    EXPECT_EQ(coated.by_material[0], bare.total);
    EXPECT_EQ(coated.in_necks, bare.in_necks);
    // The coat's sites are those of the coat's balls less the monomers'.
    const solvers::DipoleCounts outer = solvers::Voxels(coats, {}, 8, {}).count();
    if (coat.kind == solvers::CoatKind::shell) {
      EXPECT_EQ(coated.by_material[1], outer.total - bare.total);
    } else {
      EXPECT_EQ(coated.by_material[1] + coated.by_material[0], outer.total);
    }
  }
}

// The voxel volume against `exact` as n doubles. Counts of lattice points
// in a sphere of R = n/2 sites err by O(R^-1.5) in proportion (and
// scatter below that); a chord one site short at either end would err by
// about 3/R.
void expect_converging(const std::vector<Ball>& balls, double exact, const char* what) {
  for (int n : {8, 16, 32, 64, 128}) {
    const double error = voxel_volume(balls, {}, n) / exact - 1;
    EXPECT_LT(std::abs(error), 0.15 * std::pow(n, -1.5)) << what << ", " << n << " per diameter";
  }
}

TEST(Voxels, VolumeConvergesToTheSpheres) {
  const auto centres = solver_checks::fixture("cluster-cluster-50");
  expect_converging(unit_balls(centres), 50 * 4 * pi / 3, "touching");
}

TEST(Voxels, VolumeConvergesToTheUnionWithOverlap) {
  const auto balls = unit_balls(solvers::overlapped(solver_checks::fixture("cluster-cluster-50"), 0.1));
  const solvers::UnionMeasure u = solvers::measure_union(balls);
  ASSERT_TRUE(u.exact);
  ASSERT_LT(u.volume, u.sphere_volume - 1);  // the lenses matter
  expect_converging(balls, u.volume, "overlap 0.1");
}

TEST(Voxels, DimerVolumeConvergesToTwoSpheresLessTheLens) {
  for (double d : {0.6, 1.2, 1.8}) {
    // Off the lattice's sites: spheres centred on a site meet many sites on
    // their surface at once, a bias of the centred case only.
    const Vec3 o{0.1234567, 0.2345678, 0.3456789};
    const std::vector<Ball> dimer = {{o, 1}, {{o.x + d, o.y, o.z}, 1}};
    const double exact = 8 * pi / 3 - pi * (4 + d) * (2 - d) * (2 - d) / 12;
    const double error = voxel_volume(dimer, {}, 160) / exact - 1;
    EXPECT_LT(std::abs(error), 2e-4) << d;
  }
}

TEST(Voxels, RefusesSitesBeyondTheIndexRange) {
  const std::vector<Ball> far = {{{3e8, 0, 0}, 1}};
  EXPECT_THROW(solvers::Voxels(far, {}, 10, {}), std::invalid_argument);
  EXPECT_THROW(solvers::Voxels({}, {}, 0, {}), std::invalid_argument);
}

}  // namespace
