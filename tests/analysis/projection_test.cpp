// Projections: the exact area of unions of discs against closed forms and
// a fine raster, the sphere and the dimer seen side-on and end-on, the
// orientation average of the dimer within its stated error, the lengths,
// the projected Rg's identity, box counting, the ensemble fits and the
// astrophysical radii.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "analysis/centres.h"
#include "analysis/ensemble_fits.h"
#include "analysis/equivalent_radii.h"
#include "analysis/projection.h"
#include "analysis/random_stream.h"
#include "shapes.h"

using namespace aggregate::detail::analysis;

namespace {

constexpr double pi = std::numbers::pi;

Spheres equal(const std::vector<Vec3>& c) { return {c, {}}; }

// Area of the overlap of two unit discs d apart.
double lens(double d) { return d >= 2 ? 0 : 2 * std::acos(d / 2) - d / 2 * std::sqrt(4 - d * d); }

// The covered fraction of a fine raster of the discs' box, by pixel centres.
double raster_area(const std::vector<Disc>& discs, int n) {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const Disc& d : discs)
    x0 = std::min(x0, d.x - d.r), x1 = std::max(x1, d.x + d.r), y0 = std::min(y0, d.y - d.r),
    y1 = std::max(y1, d.y + d.r);
  const double hx = (x1 - x0) / n, hy = (y1 - y0) / n;
  std::int64_t in = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = x0 + (i + 0.5) * hx, y = y0 + (j + 0.5) * hy;
      for (const Disc& d : discs)
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r) {
          ++in;
          break;
        }
    }
  return static_cast<double>(in) * hx * hy;
}

TEST(UnionArea, ClosedFormsAndARaster) {
  EXPECT_NEAR(union_area(std::vector<Disc>{{3, 4, 1}}), pi, 1e-14);
  EXPECT_NEAR(union_area(std::vector<Disc>{{0, 0, 1}, {2, 0, 1}}), 2 * pi, 1e-14);   // touching
  EXPECT_NEAR(union_area(std::vector<Disc>{{0, 0, 1}, {0, 0, 1}}), pi, 1e-14);       // twins
  EXPECT_NEAR(union_area(std::vector<Disc>{{0, 0, 2}, {0.5, 0, 1}}), 4 * pi, 1e-13); // inside
  for (const double d : {0.1, 1.0, 1.9})
    EXPECT_NEAR(union_area(std::vector<Disc>{{0, 0, 1}, {d, 0, 1}}), 2 * pi - lens(d), 1e-13) << d;
  // Random discs of several radii, against a 2000 x 2000 raster (error ~1e-3).
  RandomStream random(3, 0);
  std::vector<Disc> discs;
  for (int k = 0; k < 40; ++k) discs.push_back({10 * random.uniform(), 10 * random.uniform(), 0.5 + random.uniform()});
  EXPECT_NEAR(union_area(discs) / raster_area(discs, 2000), 1, 2e-3);
  // A ring of discs enclosing a hole, which is not part of the union.
  std::vector<Disc> ring;
  for (int k = 0; k < 24; ++k) ring.push_back({6 * std::cos(2 * pi * k / 24), 6 * std::sin(2 * pi * k / 24), 1});
  EXPECT_NEAR(union_area(ring) / raster_area(ring, 2000), 1, 2e-3);
  EXPECT_LT(union_area(ring), pi * 7 * 7 - pi * 5 * 5);
}

TEST(Projection, SphereAndDimerSideOnAndEndOn) {
  const std::vector<Vec3> one{{1, 2, 3}};
  for (const Vec3& d : fibonacci_directions(7)) EXPECT_NEAR(project_view(equal(one), frame_toward(d)).area, pi, 1e-14);
  const std::vector<Vec3> dimer = test::chain(2);  // along x
  EXPECT_NEAR(project_view(equal(dimer), frame_toward({0, 0, 1})).area, 2 * pi, 1e-13);
  EXPECT_NEAR(project_view(equal(dimer), frame_toward({1, 0, 0})).area, pi, 1e-13);
  EXPECT_NEAR(project_view(equal(dimer), frame_toward({0, 0, 1})).length, 4, 1e-14);
  EXPECT_NEAR(project_view(equal(dimer), frame_toward({1, 0, 0})).length, 2, 1e-14);
}

// The dimer seen at angle t to its axis covers 2 pi - lens(2 sin t); its
// mean over the sphere is (1/2) integral of that times sin t dt.
TEST(Projection, OrientationAverageOfTheDimerWithinItsStatedError) {
  double exact = 0;
  const int m = 200000;
  for (int i = 0; i < m; ++i) {
    const double t = pi * (i + 0.5) / m;
    exact += (2 * pi - lens(2 * std::sin(t))) * std::sin(t) * pi / m / 2;
  }
  const Projection p = projection(equal(test::chain(2)));
  EXPECT_EQ(p.orientations, 100);
  EXPECT_LT(std::fabs(p.area.mean - exact), p.area_error);
  EXPECT_LT(std::fabs(p.area.mean - exact) / exact, 1e-3);
  EXPECT_GE(p.area.min, pi);
  EXPECT_LE(p.area.max, 2 * pi);
  EXPECT_NEAR(p.area_diameter, 2 * std::sqrt(p.area.mean / pi), 1e-15);
}

// On an aggregate the mean over 100 orientations lies within the stated
// error of the mean over 2000, and the projected Rg obeys <Rg_2D^2> = 2/3 Rg^2.
TEST(Projection, AggregateAverageAndProjectedRg) {
  const std::vector<Vec3> c = test::aggregate_of(400, 6);
  const Projection p100 = projection(equal(c));
  ProjectionOptions dense;
  dense.orientations = 2000;
  const Projection p2000 = projection(equal(c), dense);
  EXPECT_LT(std::fabs(p100.area.mean - p2000.area.mean), p100.area_error);
  double rg2 = 0;
  for (const View& v : p2000.views) rg2 += v.rg * v.rg / 2000;
  const double rg = centre_rg(c);
  EXPECT_NEAR(rg2 / (rg * rg), 2.0 / 3.0, 1e-3);
  EXPECT_GT(p100.length_3d, p100.length.max - 1e-9);  // no projection is longer than the aggregate
}

TEST(Projection, MaximumLengthAgainstAllPairs) {
  EXPECT_NEAR(max_length(equal(test::chain(30))), 60, 1e-12);
  const std::vector<Vec3> chain = test::chain(30);
  EXPECT_NEAR(max_length(chain, std::vector<double>(30, 0.0)), 58, 1e-12);  // between centres
  const std::vector<Vec3> c = test::aggregate_of(700, 2);
  double brute = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t j = i + 1; j < c.size(); ++j) brute = std::max(brute, std::sqrt(distance2(c[i], c[j])) + 2);
  EXPECT_EQ(max_length(equal(c)), brute);
}

TEST(Projection, BoxCountingOfALineAndOfAPlane) {
  std::vector<Disc> line, plane;
  for (int i = 0; i < 512; ++i) line.push_back({2.0 * i, 0, 1});
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) plane.push_back({2.0 * i, 2.0 * j, 1});
  const BoxCount l = box_count(line, 2, 256), s = box_count(plane, 2, 64);
  ASSERT_TRUE(l.valid && s.valid);
  EXPECT_NEAR(l.df, 1, 0.02);
  EXPECT_NEAR(s.df, 2, 0.05);
  EXPECT_FALSE(box_count(line, 2, 4).valid);  // two sides: no fit
}

TEST(Projection, SameResultsOnAnyNumberOfThreads) {
  const std::vector<Vec3> c = test::aggregate_of(1500, 7);
  ProjectionOptions o;
  o.threads = 1;
  const Projection one = projection(equal(c), o);
  o.threads = 6;
  const Projection six = projection(equal(c), o);
  EXPECT_EQ(one.area.mean, six.area.mean);
  EXPECT_EQ(one.area.sd, six.area.sd);
  EXPECT_EQ(one.df.mean, six.df.mean);
  EXPECT_EQ(one.length.mean, six.length.mean);
}

TEST(EnsembleFits, AreaLawOfAKnownEnsembleAndTooFewSizes) {
  std::vector<double> n, ratio;
  for (const double a : {5.0, 20.0, 80.0, 300.0, 1000.0}) {
    ratio.push_back(a);
    n.push_back(1.1 * std::pow(a, 1.08));
  }
  const AreaLaw law = fit_area_law(n, ratio);
  ASSERT_TRUE(law.valid);
  EXPECT_NEAR(law.alpha, 1.08, 1e-12);
  EXPECT_NEAR(law.ka, 1.1, 1e-12);
  EXPECT_EQ(law.sizes, 5);
  const std::vector<double> same_n{100, 100, 100, 100}, areas{80, 82, 85, 90};
  const AreaLaw none = fit_area_law(same_n, areas);
  EXPECT_FALSE(none.valid);
  EXPECT_FALSE(none.problem.empty());
  const RatioSummary r = summarise_ratios(std::vector<double>{1.4, 1.5, 1.6});
  EXPECT_NEAR(r.mean, 1.5, 1e-15);
  EXPECT_NEAR(r.sd, 0.1, 1e-15);
  EXPECT_NEAR(r.standard_error, 0.1 / std::sqrt(3.0), 1e-15);
}

TEST(EquivalentRadii, SphereDimerAndVolumeWeights) {
  const EquivalentRadii one = equivalent_radii(equal({{0, 0, 0}}));
  EXPECT_EQ(one.rg, 0);
  EXPECT_NEAR(one.rg_solid, std::sqrt(0.6), 1e-15);
  EXPECT_EQ(one.volume_radius, 1);
  EXPECT_TRUE(std::isnan(one.porosity));
  const EquivalentRadii two = equivalent_radii(equal(test::chain(2)));
  EXPECT_NEAR(two.rg, 1, 1e-15);
  EXPECT_NEAR(two.rg_solid, std::sqrt(1.6), 1e-15);
  EXPECT_NEAR(two.volume_radius, std::cbrt(2.0), 1e-15);
  EXPECT_NEAR(two.characteristic_radius, std::sqrt(5.0 / 3), 1e-15);
  EXPECT_NEAR(two.porosity, 1 - 2 / std::pow(5.0 / 3, 1.5), 1e-15);
  // Radii 1 and 2 at distance 3: the centre of mass 8/9 of the way to the big one.
  const std::vector<Vec3> pair{{0, 0, 0}, {3, 0, 0}};
  const std::vector<double> radii{1, 2};
  const EquivalentRadii mixed = equivalent_radii({pair, radii});
  EXPECT_NEAR(mixed.rg, std::sqrt((1 * std::pow(8.0 / 3, 2) + 8 * std::pow(1.0 / 3, 2)) / 9), 1e-15);
  EXPECT_NEAR(mixed.volume_radius, std::cbrt(9.0), 1e-15);
}

}  // namespace
