// The quality record of spheres of their own radii against exact cases
// (pairs and triples whose gaps, masses and radius of gyration are known in
// closed form), against the equal-sphere record on aggregates of equal
// radii (the same numbers wherever both define them), and the radii's
// Kolmogorov-Smirnov test against its sampling bound over the aggregates
// of many seeds.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "analysis/quality.h"
#include "analysis/ks.h"
#include "analysis/sized_quality.h"
#include "api/polydisperse_build.h"
#include "radii/distribution.h"

using namespace aggregate::detail;
using analysis::Vec3;

namespace {

analysis::QualityOptions tolerance(double tol, std::optional<analysis::Law> law = std::nullopt) {
  return analysis::QualityOptions{law, analysis::uniform_tolerances(tol), false};
}

struct ExactCase {
  const char* name;
  std::vector<Vec3> centres;
  std::vector<double> radii;
  std::string verdict;
  std::int64_t pieces, overlapping, contacts;
  double min_gap;
};

// Spheres of radii 1 and 2 (masses 1 and 8) touch at 3; the third sphere
// of radius 0.5 touches the second, or lies 0.25 beyond it, or sinks 0.25
// into it. Tolerance 1e-6.
TEST(SizedRecord, GapsPiecesAndOverlapsOfExactCases) {
  const ExactCase cases[] = {
      {"touching pair", {{0, 0, 0}, {3, 0, 0}}, {1, 2}, "ok", 1, 0, 1, 0.0},
      {"apart by 0.25", {{0, 0, 0}, {3, 0, 0}, {3, 2.75, 0}}, {1, 2, 0.5}, "disconnected", 2, 0, 1, 0.0},
      {"touching triple", {{0, 0, 0}, {3, 0, 0}, {3, 2.5, 0}}, {1, 2, 0.5}, "ok", 1, 0, 2, 0.0},
      {"sunk by 0.25", {{0, 0, 0}, {3, 0, 0}, {3, 2.25, 0}}, {1, 2, 0.5}, "overlap", 1, 1, 2, -0.25},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const analysis::SizedRecord r = analysis::sized_quality(c.centres, c.radii, tolerance(1e-6));
    EXPECT_EQ(r.quality.verdict, c.verdict);
    EXPECT_EQ(r.quality.pieces, c.pieces);
    EXPECT_EQ(r.quality.overlapping_pairs, c.overlapping);
    EXPECT_EQ(r.quality.contact_pairs, c.contacts);
    EXPECT_NEAR(r.radii.min_gap, c.min_gap, 1e-12);
    EXPECT_TRUE(std::isnan(r.quality.min_distance));
  }
}

// The pair of radii 1 and 2 at 3: centre of mass 8/9 of the way to the
// heavier sphere, Rg = 3 sqrt(m1 m2) / (m1 + m2) = 3 sqrt(8) / 9; the solid
// spheres' Rg adds 3/5 a^2 weighted by the masses; the gyration tensor is
// the line's (one eigenvalue Rg^2); the radii's summary.
TEST(SizedRecord, MassWeightedCentreAndRadiusOfGyration) {
  const std::vector<Vec3> c = {{0, 0, 0}, {3, 0, 0}};
  const std::vector<double> a = {1, 2};
  const analysis::SizedRecord r = analysis::sized_quality(c, a, tolerance(1e-6));
  EXPECT_NEAR(r.quality.centroid.x, 24.0 / 9.0, 1e-14);
  const double rg = 3 * std::sqrt(8.0) / 9;
  EXPECT_NEAR(r.quality.rg, rg, 1e-14);
  EXPECT_NEAR(r.quality.morphology.rg_solid, std::sqrt(rg * rg + 0.6 * (1 + 8 * 4) / 9.0), 1e-14);
  EXPECT_NEAR(r.quality.gyration_eigenvalues[2], rg * rg, 1e-13);
  EXPECT_NEAR(r.quality.gyration_eigenvalues[0], 0, 1e-13);
  EXPECT_DOUBLE_EQ(r.radii.mean, 1.5);
  EXPECT_NEAR(r.radii.geometric_mean, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(r.radii.sigma_g, std::exp(std::log(2.0) / std::sqrt(2.0)), 1e-14);
  EXPECT_EQ(r.radii.smallest, 1);
  EXPECT_EQ(r.radii.largest, 2);
  // A radius that is not a positive number is judged as a coordinate that is not a number.
  EXPECT_EQ(analysis::sized_quality(c, std::vector<double>{1, 0}, tolerance(1e-6)).quality.verdict,
            "non_finite");
}

// A refined aggregate of equal spheres judged as spheres of radius 1: the
// numbers of the equal-sphere record wherever both define them (the gap
// is the distance less 2, the mass-weighted Rg the plain one), in both
// modes, with a law.
TEST(SizedRecord, EqualRadiiGiveTheEqualSphereRecord) {
  for (const aggregate::Mode mode : {aggregate::Mode::cluster_cluster, aggregate::Mode::particle_cluster}) {
    aggregate::Settings s;
    s.npart = 1500;
    s.mode = mode;
    s.seed = 5;
    s.precision = aggregate::Precision::refined;
    const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
    ASSERT_FALSE(b.error) << b.error.message;
    std::vector<Vec3> c;
    for (const aggregate::PointD& p : b.points) c.push_back({p.x, p.y, p.z});
    const analysis::Law law{4.5, 1.8};
    const analysis::QualityRecord e = analysis::quality(c, law, 1e-5);
    const analysis::SizedRecord r =
        analysis::sized_quality(c, std::vector<double>(c.size(), 1.0), tolerance(1e-5, law));
    const analysis::QualityRecord& q = r.quality;
    EXPECT_EQ(q.verdict, e.verdict);
    EXPECT_EQ(q.pieces, e.pieces);
    EXPECT_EQ(q.contact_pairs, e.contact_pairs);
    EXPECT_EQ(q.coordination_histogram, e.coordination_histogram);
    EXPECT_NEAR(q.rg, e.rg, 1e-12 * e.rg);
    EXPECT_NEAR(q.rg_over_law, e.rg_over_law, 1e-12);
    EXPECT_NEAR(q.max_contact_error, e.max_contact_error, 1e-12);
    EXPECT_NEAR(r.radii.min_gap, e.min_distance - 2, 1e-12);
    EXPECT_NEAR(q.join_tolerance, e.join_tolerance, 1e-12);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(q.gyration_eigenvalues[k], e.gyration_eigenvalues[k], 1e-9 * e.gyration_eigenvalues[2]);
    EXPECT_NEAR(q.fit.df, e.fit.df, 1e-9);
    EXPECT_EQ(q.fit.fit_points, e.fit.fit_points);
  }
}

// The radii of aggregates of 1000 monomers (nsamp = npart: the sample's
// radii, each drawn independently) against the distribution they were
// drawn from, over 60 seeds: at alpha 0.01 a sample exceeds the bound by
// chance with probability 0.01, so that more than 4 of 60 (probability
// 3e-4) would show a fault of the draws or of the test; against a wider
// distribution every one of them exceeds it.
TEST(SizedRecord, RadiiWithinTheirSamplingBound) {
  const radii::Distribution d = *radii::Distribution::lognormal(1.3).distribution;
  const radii::Distribution wider = *radii::Distribution::lognormal(1.45).distribution;
  const analysis::RadiiLaw law{[&](double x) { return d.cdf(x); }, [&](double x) { return d.cdf_below(x); }};
  const analysis::RadiiLaw other{[&](double x) { return wider.cdf(x); },
                                 [&](double x) { return wider.cdf_below(x); }};
  int beyond = 0, beyond_other = 0;
  const int seeds = 60;
  for (std::int32_t seed = 1; seed <= seeds; ++seed) {
    aggregate::Settings s;
    s.npart = 1000;
    s.mode = aggregate::Mode::particle_cluster;
    s.seed = seed;
    PolydisperseAggregate a;
    ASSERT_FALSE(build_polydisperse(s, d, a));
    const analysis::RadiiRecord r = analysis::radii_record(a.radii, &law);
    EXPECT_NEAR(r.ks_bound, analysis::ks_bound(1000, 0.01), 0);
    beyond += r.ks > r.ks_bound ? 1 : 0;
    beyond_other += analysis::radii_record(a.radii, &other).ks > r.ks_bound ? 1 : 0;
  }
  EXPECT_LE(beyond, 4);
  EXPECT_EQ(beyond_other, seeds);
}

}  // namespace
