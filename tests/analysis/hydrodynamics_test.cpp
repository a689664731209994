// Hydrodynamic radii: Kirkwood-Riseman in closed form on the dimer and the
// chain, the walk-on-spheres capacitance of a sphere and of a dimer within
// its reported error, that error falling as 1/sqrt(walks), and the same
// results on any number of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "analysis/free_space.h"
#include "analysis/hydrodynamics.h"
#include "analysis/random_stream.h"
#include "analysis/sphere_tree.h"
#include "shapes.h"

using namespace aggregate::detail::analysis;

namespace {

Spheres equal(const std::vector<Vec3>& c) { return {c, {}}; }

TEST(KirkwoodRiseman, DimerAndChainInClosedForm) {
  EXPECT_NEAR(kirkwood_riseman_radius(equal(test::chain(2))), 4.0 / 3.0, 1e-15);
  // Chain of N, spacing 2: sum_{i != j} 1/r = N H_(N-1) - (N-1), so
  // R_h = N / (1 + H_(N-1) - (N-1)/N).
  for (const int n : {3, 10, 200}) {
    double h = 0;
    for (int k = 1; k < n; ++k) h += 1.0 / k;
    EXPECT_NEAR(kirkwood_riseman_radius(equal(test::chain(n))), n / (1 + h - (n - 1.0) / n), 1e-12) << n;
  }
  // Beads of radii 1 and 2 touching: (1 + 2)^2 / (1 + 2 + 2 * 1 * 2 / 3).
  const std::vector<Vec3> two{{0, 0, 0}, {3, 0, 0}};
  const std::vector<double> radii{1, 2};
  EXPECT_NEAR(kirkwood_riseman_radius({two, radii}), 9.0 / (3 + 4.0 / 3), 1e-15);
  EXPECT_EQ(kirkwood_riseman_radius(equal({{0, 0, 0}})), 1.0);
}

TEST(KirkwoodRiseman, SameBitsOnAnyNumberOfThreads) {
  const std::vector<Vec3> c = test::aggregate_of(3000, 8);
  const double one = kirkwood_riseman_radius(equal(c), 1);
  for (const int threads : {2, 5, 16}) EXPECT_EQ(kirkwood_riseman_radius(equal(c), threads), one);
}

WalkOptions walks(std::int64_t n, std::uint64_t seed, double launch = 0) {
  WalkOptions o;
  o.walks = n;
  o.seed = seed;
  o.launch_radius = launch;
  return o;
}

// Capacitance in units where a sphere of radius a has a: a sphere 1, two
// touching unit spheres 2 ln 2.
TEST(WalkOnSpheres, SphereAndDimerWithinThreeStandardErrors) {
  const std::vector<Vec3> one{{0, 0, 0}};
  const Capacitance exact = capacitance(equal(one));
  EXPECT_EQ(exact.value, 1.0);  // launched on its own surface: every walk hits
  EXPECT_EQ(exact.standard_error, 0.0);
  const Capacitance far = capacitance(equal(one), walks(200000, 5, 3.0));
  EXPECT_GT(far.standard_error, 0);
  EXPECT_LT(std::fabs(far.value - 1), 3 * far.standard_error);
  const Capacitance dimer = capacitance(equal(test::chain(2)), walks(400000, 6));
  EXPECT_LT(std::fabs(dimer.value - 2 * std::numbers::ln2), 3 * dimer.standard_error);
  EXPECT_LT(dimer.standard_error, 2e-3);
  EXPECT_EQ(dimer.walks, 400000);
}

// Over 16 seeds, the root-mean-square error of the dimer's C shrinks by
// about 4 when the walks grow 16-fold, and matches the reported errors.
TEST(WalkOnSpheres, ErrorFallsAsOneOverTheRootOfTheWalks) {
  const std::vector<Vec3> centres = test::chain(2);
  const Spheres dimer = equal(centres);
  double rms[2] = {0, 0}, reported[2] = {0, 0};
  const std::int64_t counts[2] = {4000, 64000};
  for (int c = 0; c < 2; ++c) {
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
      const Capacitance r = capacitance(dimer, walks(counts[c], 100 + seed));
      rms[c] += std::pow(r.value - 2 * std::numbers::ln2, 2) / 16;
      reported[c] += r.standard_error / 16;
    }
    rms[c] = std::sqrt(rms[c]);
    EXPECT_GT(rms[c] / reported[c], 0.5) << counts[c];
    EXPECT_LT(rms[c] / reported[c], 1.6) << counts[c];
  }
  EXPECT_NEAR(reported[0] / reported[1], 4, 0.1);
  EXPECT_GT(rms[0] / rms[1], 2.5);
  EXPECT_LT(rms[0] / rms[1], 6.5);
}

TEST(WalkOnSpheres, StopsAtTheAskedErrorAndIsTheSameOnAnyNumberOfThreads) {
  const std::vector<Vec3> c = test::aggregate_of(300, 9);
  WalkOptions o;
  o.relative_error = 5e-3;
  o.threads = 1;
  const Capacitance one = capacitance(equal(c), o);
  EXPECT_LE(one.standard_error, 5e-3 * one.value);
  EXPECT_GT(one.standard_error, 4e-3 * one.value);  // not far more walks than needed
  for (const int threads : {3, 8}) {
    o.threads = threads;
    const Capacitance r = capacitance(equal(c), o);
    EXPECT_EQ(r.hits, one.hits);
    EXPECT_EQ(r.walks, one.walks);
    EXPECT_EQ(r.value, one.value);
  }
  // Hubbard-Douglas above Kirkwood-Riseman, as for the dimer (1.386 against 1.333).
  EXPECT_GT(one.value, kirkwood_riseman_radius(equal(c)));
}

// What a walk asks at each step: the exact distance to the nearest surface
// within near / (1 + slack) of it, and beyond a distance that no surface
// comes closer than, from the tree or the free-space grid; checked against
// every sphere.
TEST(WalkOnSpheres, DistancesAreExactNearAndNeverTooLongFar) {
  const std::vector<Vec3> c = test::aggregate_of(500, 12);
  const Spheres s = equal(c);
  Vec3 m;
  for (const Vec3& p : c) m.x += p.x / 500, m.y += p.y / 500, m.z += p.z / 500;
  double reach = 0;
  for (const Vec3& p : c) reach = std::max(reach, std::sqrt(distance2(p, m)) + 1);
  const SphereTree tree(s, m, reach, 2);
  const FreeSpaceGrid grid(s, m, reach, 3);
  RandomStream random(9, 0);
  int near = 0, far = 0, useful = 0;
  for (int k = 0; k < 20000; ++k) {
    // Half the points beside a monomer, half anywhere in the cube.
    const Vec3 o = k % 2 ? c[random.next() % c.size()] : m;
    const double spread = k % 2 ? 2.5 : reach;
    const Vec3 x{o.x + spread * (2 * random.uniform() - 1), o.y + spread * (2 * random.uniform() - 1),
                 o.z + spread * (2 * random.uniform() - 1)};
    double exact = INFINITY;
    for (const Vec3& p : c) exact = std::min(exact, std::sqrt(distance2(x, p)) - 1);
    std::int32_t nearest = static_cast<std::int32_t>(k % c.size());
    const double rho = tree.distance(x, nearest);
    if (exact <= SphereTree::near / (1 + SphereTree::slack)) {
      ++near;
      EXPECT_NEAR(rho, exact, 1e-12);
      EXPECT_NEAR(std::sqrt(distance2(x, c[nearest])) - 1, exact, 1e-12);
    } else {
      ++far;
      EXPECT_LE(rho, exact * (1 + 1e-12));
      EXPECT_GE(rho, SphereTree::near / (1 + SphereTree::slack) * (1 - 1e-12));
    }
    const double b = grid.bound(x);
    if (b > 0) {
      EXPECT_LE(b, exact * (1 + 1e-12));
    }
    if (b > 0.5 * exact) ++useful;
  }
  EXPECT_GT(near, 5000);
  EXPECT_GT(far, 5000);
  EXPECT_GT(useful, 5000);  // the grid gives half the distance or more at most far points
}

TEST(Hydrodynamics, RefusesWhatItCannotCompute) {
  EXPECT_THROW(kirkwood_riseman_radius(equal({})), std::invalid_argument);
  const std::vector<Vec3> c = test::chain(2);
  const std::vector<double> bad{1, -1};
  EXPECT_THROW(kirkwood_riseman_radius({c, bad}), std::invalid_argument);
  WalkOptions o;
  o.relative_error = 0;
  EXPECT_THROW(capacitance(equal(c), o), std::invalid_argument);
  o = {};
  o.shell = NAN;
  EXPECT_THROW(capacitance(equal(c), o), std::invalid_argument);
  EXPECT_NEAR(free_molecular_mobility_diameter(std::numbers::pi), 2, 1e-15);
}

}  // namespace
