// The parts of the quality record that judge morphology and rounding:
// the tolerances derived from the coordinates' rounding against contact
// errors measured on built aggregates, the verdicts on constructed and
// damaged aggregates, the shape measures of figures known in closed form,
// and the fit of the fractal law to an ensemble with a known law.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "analysis/law_fit.h"
#include "analysis/quality.h"
#include "analysis/shape.h"
#include "analysis/tolerance.h"

using namespace aggregate::detail;

namespace {

using analysis::Arithmetic;
using analysis::Law;
using analysis::QualityOptions;
using analysis::Vec3;

// ---- Tolerances against measured contact errors.

// Files of `aggtool batch` measured by bench/record_study (docs/record.md):
// the largest coordinate magnitude X and the smallest tolerance at which
// the file is one piece. "sound" files must be one piece at connect,
// "loose" ones only between connect and loose, "gap" ones not even there.
enum class Expect { sound, loose, gap };
struct Measured {
  const char* file;
  Arithmetic arithmetic;
  double extent, join;
  Expect expect;
};
constexpr Measured measured[] = {
    // The widest bonds of sound cluster-cluster files, reference and refined.
    {"cca_n10000_kf4.5_df1.5_39", Arithmetic::float32, 511.873901, 0.0065675, Expect::sound},
    {"cca_n10000_kf4.5_df1.6_50", Arithmetic::float32, 328.0, 0.002997, Expect::sound},
    {"cca_n80000_kf4.5_df1.5_3", Arithmetic::float32, 1853.0, 0.02388, Expect::sound},
    {"cca_n2000_kf4.5_df2.1_34", Arithmetic::float32, 59.0, 0.0009177, Expect::sound},
    {"cca_n10000_kf4.5_df1.6_refined_30", Arithmetic::float64, 327.122543, 1.50748e-06, Expect::sound},
    // Particle-cluster files whose contacts the float arithmetic still keeps.
    {"pca_n1000_kf4.5_df1.5", Arithmetic::float32, 111.9, 8.07e-04, Expect::sound},
    {"pca_n30000_kf4.5_df2.1_4", Arithmetic::float32, 185.750671, 0.0028961, Expect::sound},
    {"pca_n80000_kf5.66_df2.5_refined_2", Arithmetic::float64, 122.524263, 1.47064e-06, Expect::sound},
    {"pca_n80000_kf4.5_df1.5_refined_1", Arithmetic::float64, 1487.934, 1.50189e-06, Expect::sound},
    // Loose by rounding: a merge turned about a nearly straight angle, and
    // particle-cluster aggregates past a few thousand monomers.
    {"cca_n10000_kf4.5_df1.6_3", Arithmetic::float32, 383.774353, 0.0261102, Expect::loose},
    {"cca_n30000_kf4.5_df1.5_1", Arithmetic::float32, 1000.28381, 0.204246, Expect::loose},
    {"cca_n80000_kf4.5_df1.8_3", Arithmetic::float32, 657.0, 0.102, Expect::loose},
    {"cca_n5000_kf4.5_df2.3_6", Arithmetic::float32, 74.726463, 0.00664209, Expect::loose},
    {"pca_n80000_kf4.5_df1.8_1", Arithmetic::float32, 693.7, 0.0335, Expect::loose},
    {"pca_n80000_kf4.5_df1.5_2", Arithmetic::float32, 1726.35498, 0.379982, Expect::loose},
    {"pca_n20000_kf1.3_df1.8", Arithmetic::float32, 420.0, 0.03, Expect::loose},
    // Gaps no rounding explains: a refined file's bond off by the
    // reference's amount, and merges left apart by a loose law.
    {"reference gap judged as refined", Arithmetic::float64, 300.0, 1e-4, Expect::gap},
    {"merge not combined", Arithmetic::float32, 300.0, 0.6, Expect::gap},
};

TEST(Tolerances, SeparateSoundLooseAndOpenContactsOfMeasuredFiles) {
  for (const Measured& m : measured) {
    SCOPED_TRACE(m.file);
    const analysis::ContactTolerances t = analysis::derived_tolerances(m.arithmetic, m.extent);
    EXPECT_LE(t.coordination, t.connect);
    EXPECT_LE(t.connect, t.loose);
    EXPECT_LT(t.loose, 2.0);
    switch (m.expect) {
      case Expect::sound: EXPECT_LE(m.join, t.connect); break;
      case Expect::loose:
        EXPECT_GT(m.join, t.connect);
        EXPECT_LE(m.join, t.loose);
        break;
      case Expect::gap: EXPECT_GT(m.join, t.loose); break;
    }
  }
}

TEST(Tolerances, FollowTheSpacingOfTheNumbersNotTheirCount) {
  // The same extent gives the same tolerances; doubling it past a power of
  // two doubles the spacing term.
  const auto at = [](double x) { return analysis::derived_tolerances(Arithmetic::float32, x, 0); };
  EXPECT_EQ(at(300).connect, at(400).connect);  // one binade: spacing 2^-15
  const double fixed = 2 * 2.5e-4;
  EXPECT_DOUBLE_EQ(at(300).connect - fixed, 2 * 100 * std::ldexp(1.0, -15));
  EXPECT_DOUBLE_EQ(at(600).connect - fixed, 2 * (at(300).connect - fixed));
  EXPECT_DOUBLE_EQ(at(300).coordination - fixed, 2 * 10 * std::ldexp(1.0, -15));
  EXPECT_EQ(analysis::number_spacing(Arithmetic::float32, 300), std::ldexp(1.0, -15));
  EXPECT_EQ(analysis::number_spacing(Arithmetic::float64, 300), std::ldexp(1.0, -44));
  EXPECT_EQ(analysis::number_spacing(Arithmetic::float32, 0.25), std::ldexp(1.0, -23));
  // The loose band: 2 sqrt(2u) X, no wider than the ceiling.
  EXPECT_DOUBLE_EQ(at(100).loose, 2 * std::sqrt(2 * std::ldexp(1.0, -24)) * 100);
  EXPECT_EQ(at(5000).loose, analysis::loose_ceiling);
  // Huge coordinates: everything at the ceiling, never a bad tolerance.
  const auto huge = at(1e9);
  EXPECT_EQ(huge.connect, analysis::loose_ceiling);
  EXPECT_LE(huge.coordination, huge.connect);
  // The refined precision: the file's six decimals and the overlap bound.
  const auto refined = analysis::derived_tolerances(Arithmetic::float64, 2000);
  EXPECT_GT(refined.connect, 2 * std::sqrt(3.0) * analysis::six_decimals);
  EXPECT_LT(refined.connect, 1e-5);
}

// Monomers stuck one at a time onto a random earlier one at distance 2
// exactly (in double), never closer than 2 to another: a sound aggregate
// whose only rounding is what the test adds.
std::vector<Vec3> random_touching(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::normal_distribution<double> u(0, 1);
  std::vector<Vec3> v = {{0, 0, 0}};
  while (v.size() < n) {
    const Vec3& a = v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(g)];
    Vec3 d{u(g), u(g), u(g)};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3 p{a.x + 2 * d.x / l, a.y + 2 * d.y / l, a.z + 2 * d.z / l};
    if (std::all_of(v.begin(), v.end(), [&](const Vec3& q) { return analysis::distance2(p, q) >= 4 - 1e-9; }))
      v.push_back(p);
  }
  return v;
}

TEST(Tolerances, CoverTheRoundingOfFloatsAndOfSixDecimals) {
  // An exact aggregate moved out to X = 900 and rounded to floats, then to
  // six decimals, as a reference file is; and rounded to six decimals
  // alone, as a refined file is. Both stay one piece without overlap at
  // their own connect, and their coordination at the tight tolerance.
  auto exact = random_touching(1500, 11);
  for (Vec3& p : exact) p.x += 900;
  auto decimals = [](double x) { return std::round(x * 1e6) / 1e6; };
  std::vector<Vec3> as_float, as_six;
  for (const Vec3& p : exact) {
    as_float.push_back({decimals(static_cast<float>(p.x)), decimals(static_cast<float>(p.y)),
                        decimals(static_cast<float>(p.z))});
    as_six.push_back({decimals(p.x), decimals(p.y), decimals(p.z)});
  }
  const auto exact_record = analysis::quality(exact, std::nullopt, 1e-9);  // the bonds themselves
  for (const auto& [v, a] : {std::pair{as_float, Arithmetic::float32}, std::pair{as_six, Arithmetic::float64}}) {
    const auto q = analysis::quality(v, QualityOptions{std::nullopt, analysis::derived_tolerances(v, a)});
    EXPECT_EQ(q.verdict, "ok");
    EXPECT_EQ(q.pieces, 1);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_GE(q.coordination[i], exact_record.coordination[i]) << i;
    EXPECT_LE(q.join_tolerance, q.tolerances.connect);
  }
}

// ---- Verdicts on built, constructed and damaged aggregates.

std::vector<Vec3> built(aggregate::Mode mode, std::int32_t n, float kf, float df, std::uint32_t seed,
                        aggregate::Precision precision = aggregate::Precision::reference) {
  aggregate::Settings s;
  s.npart = s.nsamp = n;
  s.kf = kf, s.df = df, s.mode = mode, s.seed = static_cast<std::int32_t>(seed), s.precision = precision;
  aggregate::Error e;
  const std::vector<aggregate::PointD> p = aggregate::build_double(s, nullptr, nullptr, &e);
  EXPECT_FALSE(e) << e.message;
  std::vector<Vec3> v;
  for (const auto& q : p) v.push_back({q.x, q.y, q.z});
  return v;
}

analysis::QualityRecord judged(const std::vector<Vec3>& v, Law law, Arithmetic a = Arithmetic::float32) {
  return analysis::quality(v, QualityOptions{law, analysis::derived_tolerances(v, a, 0)});
}

// Contacts within 2.001, by monomer.
std::vector<std::vector<std::size_t>> neighbours(const std::vector<Vec3>& v) {
  std::vector<std::vector<std::size_t>> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j)
      if (analysis::distance2(v[i], v[j]) <= 2.001 * 2.001) out[i].push_back(j), out[j].push_back(i);
  return out;
}

// The monomers reached from b without crossing the bond (a, b).
std::vector<std::size_t> side_of(const std::vector<std::vector<std::size_t>>& adj, std::size_t a, std::size_t b) {
  std::vector<char> seen(adj.size(), 0);
  std::vector<std::size_t> stack = {b}, out;
  seen[b] = 1;
  while (!stack.empty()) {
    const std::size_t k = stack.back();
    stack.pop_back();
    out.push_back(k);
    for (const std::size_t j : adj[k])
      if (!seen[j] && !(k == b && j == a)) seen[j] = 1, stack.push_back(j);
  }
  return out;
}

// A copy with the branch beyond a bond moved away along it by `gap`: the
// first bond, in index order, that is the only link between its two sides
// and whose far side holds 50 to N/2 monomers.
std::vector<Vec3> opened(const std::vector<Vec3>& v, double gap) {
  const auto adj = neighbours(v);
  for (std::size_t a = 0; a < v.size(); ++a)
    for (const std::size_t b : adj[a]) {
      const std::vector<std::size_t> far = side_of(adj, a, b);
      if (far.size() < 50 || far.size() > v.size() / 2 || far.size() + side_of(adj, b, a).size() != v.size()) continue;
      const double d = std::sqrt(analysis::distance2(v[a], v[b]));
      const Vec3 step{(v[b].x - v[a].x) / d * gap, (v[b].y - v[a].y) / d * gap, (v[b].z - v[a].z) / d * gap};
      std::vector<Vec3> w = v;
      for (const std::size_t k : far) w[k].x += step.x, w[k].y += step.y, w[k].z += step.z;
      return w;
    }
  ADD_FAILURE() << "no bond with such a branch";
  return v;
}

TEST(Verdicts, SoundAggregatesPassAndTheirDamagedCopiesSayWhy) {
  const Law law{4.5, 1.8};
  const auto sound = built(aggregate::Mode::cluster_cluster, 2000, 4.5f, 1.8f, 1);
  const auto q = judged(sound, law);
  ASSERT_EQ(q.verdict, "ok");
  EXPECT_TRUE(q.findings.empty());
  EXPECT_EQ(q.pieces, 1);
  EXPECT_LE(q.join_tolerance, q.tolerances.connect);
  EXPECT_LT(q.morphology.ratios.a13, q.morphology.a13_bound);
  EXPECT_NEAR(q.mean_coordination, 2.0, 0.01);

  struct Damage {
    const char* what;
    std::vector<Vec3> v;
    const char* verdict;
  };
  std::vector<Vec3> squeezed = sound, stray = sound;
  // A monomer pushed 0.05 into its neighbour; one moved far off.
  {
    const Vec3 a = sound[0], b = sound[1];
    const double d = std::sqrt(analysis::distance2(a, b));
    squeezed[1] = {a.x + (b.x - a.x) / d * 1.95, a.y + (b.y - a.y) / d * 1.95, a.z + (b.z - a.z) / d * 1.95};
    stray[1999].x += 50;
  }
  std::vector<Vec3> stretched = sound;
  for (Vec3& p : stretched) p.x *= 1.2, p.y *= 1.2, p.z *= 1.2;
  const Damage damages[] = {
      {"a branch 0.01 off (the reference's loose contacts)", opened(sound, 0.01), "loose_contacts"},
      {"a branch 0.6 off (a merge left apart)", opened(sound, 0.6), "disconnected"},
      {"a monomer 0.05 inside another", squeezed, "overlap"},
      {"a stray monomer", stray, "disconnected"},
      {"stretched by 1.2 (all contacts open)", stretched, "disconnected"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const auto r = judged(d.v, law);
    EXPECT_EQ(r.verdict, d.verdict);
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(r.findings.front(), r.verdict);
    EXPECT_FALSE(analysis::verdict_meaning(r.verdict).empty());
  }
  // The loose copy is one piece at its join tolerance, which lies between connect and loose.
  const auto loose = judged(opened(sound, 0.01), law);
  EXPECT_GT(loose.join_tolerance, loose.tolerances.connect);
  EXPECT_LT(loose.join_tolerance, loose.tolerances.loose);
  EXPECT_LE(loose.join_tolerance, 0.0101);
  EXPECT_EQ(loose.loose_pieces, 1);
  EXPECT_EQ(loose.pieces, 2);
}

TEST(Verdicts, ReferenceAndRefinedParticleClusterAggregates) {
  // 20000 monomers, kf 4.5, Df 1.8: the reference's contacts are loose by
  // rounding (about 7e-3, measured), the refined build's are not; its
  // shape is a needle's either way.
  const Law law{4.5, 1.8};
  const auto reference = built(aggregate::Mode::particle_cluster, 20000, 4.5f, 1.8f, 1);
  const auto refined =
      built(aggregate::Mode::particle_cluster, 20000, 4.5f, 1.8f, 1, aggregate::Precision::refined);
  const auto r = judged(reference, law);
  EXPECT_EQ(r.verdict, "loose_contacts");
  EXPECT_GT(r.join_tolerance, r.tolerances.connect);
  const auto f = judged(refined, law, Arithmetic::float64);
  EXPECT_EQ(f.verdict, "elongated");
  EXPECT_LE(f.join_tolerance, f.tolerances.connect);
  EXPECT_GT(f.morphology.ratios.a13, f.morphology.a13_bound);
  EXPECT_NE(std::find(r.findings.begin(), r.findings.end(), "elongated"), r.findings.end());
  // Their coordination at the tight tolerance: the refined tree's 2 (N-1)/N;
  // the reference's loose contacts are not counted as contacts.
  EXPECT_NEAR(f.mean_coordination, 2.0, 0.002);
  EXPECT_LT(r.mean_coordination, 1.9);
}

// Chains of `length` monomers side by side in a `side` x `side` square
// bundle, spacing 2 every way: one piece without overlap.
std::vector<Vec3> bundle(int side, int length) {
  std::vector<Vec3> v;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < length; ++k) v.push_back({2.0 * k, 2.0 * i, 2.0 * j});
  return v;
}

TEST(Verdicts, NeedleOnTheLawIsElongated) {
  // A needle whose Rg is exactly that of the law (kf chosen for it): the
  // contacts and the law pass, the shape does not.
  const auto v = bundle(3, 120);
  const auto plain = analysis::quality(v, std::nullopt, 1e-6);
  const double df = 1.8, kf = static_cast<double>(v.size()) / std::pow(plain.rg / 2, df);
  const auto q = judged(v, Law{kf, df});
  EXPECT_NEAR(q.rg_over_law, 1, 1e-12);
  EXPECT_EQ(q.verdict, "elongated");
  EXPECT_EQ(q.pieces, 1);
  EXPECT_EQ(q.overlapping_pairs, 0);
  // Without a law, or in the record of one tolerance, the shape is reported but not judged.
  EXPECT_EQ(analysis::quality(v, Law{kf, df}, 1e-6).verdict, "ok");
  EXPECT_EQ(plain.verdict, "ok");
  EXPECT_GT(plain.morphology.ratios.a13, 1000);
  // A law that asks for a needle: not judged.
  const double df_low = 1.2, kf_low = static_cast<double>(v.size()) / std::pow(plain.rg / 2, df_low);
  EXPECT_EQ(judged(v, Law{kf_low, df_low}).verdict, "ok");
  // Too small to judge: the same law at fewer monomers than were measured.
  const auto small = bundle(2, 40);
  const auto s = analysis::quality(small, QualityOptions{Law{kf, df}, analysis::uniform_tolerances(1e-6)});
  EXPECT_TRUE(std::isnan(s.morphology.a13_bound));
  EXPECT_EQ(std::count(s.findings.begin(), s.findings.end(), "elongated"), 0);
}

TEST(Verdicts, UniformToleranceKeepsTheRulesOfOneTolerance) {
  // One tolerance for all three: a gap just beyond it is disconnected
  // (never loose_contacts), and the three are reported as given.
  const std::vector<Vec3> v = {{0, 0, 0}, {2.0011, 0, 0}};
  const auto q = analysis::quality(v, std::nullopt, 1e-3);
  EXPECT_EQ(q.verdict, "disconnected");
  EXPECT_EQ(q.tolerances.connect, 1e-3);
  EXPECT_EQ(q.tolerances.coordination, 1e-3);
  EXPECT_EQ(q.tolerances.loose, 1e-3);
  EXPECT_NEAR(q.join_tolerance, 0.0011, 1e-12);
  // Tolerances out of order or out of range.
  for (const analysis::ContactTolerances t : {analysis::ContactTolerances{1e-3, 1e-3, 1e-4},
                                              analysis::ContactTolerances{1e-3, -1, 1e-3},
                                              analysis::ContactTolerances{1e-3, 1e-3, 2.0}}) {
    EXPECT_EQ(analysis::quality(v, QualityOptions{std::nullopt, t}).verdict, "bad_tolerance");
  }
}

// ---- Shape measures of figures known in closed form.

std::vector<Vec3> ring(int n) {
  // n monomers on a circle, neighbours 2 apart.
  const double r = 1 / std::sin(M_PI / n);
  std::vector<Vec3> v;
  for (int k = 0; k < n; ++k) v.push_back({r * std::cos(2 * M_PI * k / n), r * std::sin(2 * M_PI * k / n), 0});
  return v;
}

std::vector<Vec3> lattice_ball(int radius) {
  std::vector<Vec3> v;
  for (int i = -radius; i <= radius; ++i)
    for (int j = -radius; j <= radius; ++j)
      for (int k = -radius; k <= radius; ++k)
        if (i * i + j * j + k * k <= radius * radius) v.push_back({2.0 * i, 2.0 * j, 2.0 * k});
  return v;
}

TEST(Shape, ChainRingBallAndBlock) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<Vec3> v;
    double kappa2, a13, a12, a23;
  };
  // A block of a x b x c lattice points, spacing 2: eigenvalues
  // (m^2 - 1)/3 per axis of m points, so A13 = (c^2 - 1) / (a^2 - 1).
  std::vector<Vec3> block;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 9; ++k) block.push_back({2.0 * i, 2.0 * j, 2.0 * k});
  const double l[3] = {8.0 / 3, 24.0 / 3, 80.0 / 3};
  const double s = l[0] + l[1] + l[2];
  const double block_kappa2 =
      ((l[0] - l[1]) * (l[0] - l[1]) + (l[1] - l[2]) * (l[1] - l[2]) + (l[2] - l[0]) * (l[2] - l[0])) / (2 * s * s);
  const Case cases[] = {
      {"chain", bundle(1, 50), 1.0, inf, 1.0, inf},
      {"ring", ring(40), 0.25, inf, inf, 1.0},
      {"lattice ball", lattice_ball(6), 0.0, 1.0, 1.0, 1.0},
      {"block 3 x 5 x 9", block, block_kappa2, 10.0, 3.0, 10.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto q = analysis::quality(c.v, std::nullopt, 1e-6);
    const auto& m = q.morphology;
    EXPECT_NEAR(m.kappa2, c.kappa2, 1e-12);
    EXPECT_EQ(q.asphericity, m.kappa2);
    auto near = [](double got, double want) {
      return std::isinf(want) ? std::isinf(got) : std::fabs(got - want) <= 1e-9 * want;
    };
    EXPECT_PRED2(near, m.ratios.a13, c.a13);
    EXPECT_PRED2(near, m.ratios.a12, c.a12);
    EXPECT_PRED2(near, m.ratios.a23, c.a23);
    EXPECT_NEAR(m.rg_solid, std::sqrt(q.rg * q.rg + 0.6), 1e-12);
  }
  // One monomer: Rg of the centres 0, of the solid sphere sqrt(3/5).
  EXPECT_NEAR(analysis::quality(std::vector<Vec3>{{1, 2, 3}}, std::nullopt).morphology.rg_solid, std::sqrt(0.6), 1e-15);
}

TEST(LocalSlope, OfPowerLawsAndOfAChain) {
  // A curve count = 3 r^1.7 has that slope everywhere.
  std::vector<double> r, count, sr, slope;
  for (int k = 0; k < 12; ++k) r.push_back(std::exp2(k / 4.0)), count.push_back(3 * std::pow(r.back(), 1.7));
  analysis::local_slopes(r, count, sr, slope);
  ASSERT_EQ(slope.size(), 10u);
  for (std::size_t k = 0; k < slope.size(); ++k) {
    EXPECT_EQ(sr[k], r[k + 1]);
    EXPECT_NEAR(slope[k], 1.7, 1e-12);
  }
  // A straight chain of length L: n(r) = r (1 - r / 2L) for r well above
  // the spacing, so over 0.1 to 0.6 Rg (r/L from 0.03 to 0.17) the local
  // slope 1 - r / (2L - r) falls from 0.99 to 0.91.
  const auto q = analysis::quality(bundle(1, 2000), std::nullopt, 1e-6);
  EXPECT_GE(q.morphology.plateau_points, analysis::min_plateau_points);
  EXPECT_NEAR(q.morphology.plateau_mean, 0.95, 0.02);
  EXPECT_NEAR(q.morphology.plateau_drift, -0.08, 0.02);
  // The residuals are those of the fitted line at the points inside the range.
  ASSERT_EQ(static_cast<std::int64_t>(q.fit.residuals.size()), q.fit.fit_points);
  std::size_t i = 0;
  for (std::size_t k = 0; k < q.fit.r.size(); ++k) {
    if (q.fit.r[k] < q.fit.fit_lo || q.fit.r[k] > q.fit.fit_hi) continue;
    const double line = std::log(q.fit.prefactor) + q.fit.df * std::log(q.fit.r[k]);
    EXPECT_NEAR(q.fit.residuals[i++], std::log(q.fit.count[k]) - line, 1e-12);
  }
}

// ---- The fractal law fitted to ensembles and to growth.

TEST(LawFit, RecoversAKnownLawWithIntervalsThatHoldTheTruth) {
  // Exact points: the law itself.
  const double kf = 4.5, df = 1.8;
  std::vector<double> n, rg;
  for (const double size : {500.0, 1000.0, 2000.0, 5000.0, 10000.0})
    n.push_back(size), rg.push_back(2 * std::pow(size / kf, 1 / df));
  const auto exact = analysis::fit_law(n, rg);
  ASSERT_TRUE(exact.valid);
  EXPECT_NEAR(exact.df, df, 1e-12);
  EXPECT_NEAR(exact.kf, kf, 1e-10);
  // Ensembles of 10 aggregates at each of those sizes whose Rg scatters
  // by 3 % (log-normal, as the aggregates of one law do): the 95 %
  // intervals of Df and kf hold the set values in about 95 % of 400 such
  // ensembles.
  std::mt19937_64 g(2027);
  std::normal_distribution<double> scatter(0, 0.03);
  int df_in = 0, kf_in = 0;
  const int trials = 400;
  for (int t = 0; t < trials; ++t) {
    std::vector<double> en, erg;
    for (const double size : {500.0, 1000.0, 2000.0, 5000.0, 10000.0})
      for (int k = 0; k < 10; ++k) en.push_back(size), erg.push_back(2 * std::pow(size / kf, 1 / df) * std::exp(scatter(g)));
    const auto f = analysis::fit_law(en, erg);
    ASSERT_EQ(f.points, 50);
    df_in += f.df_low <= df && df <= f.df_high;
    kf_in += f.kf_low <= kf && kf <= f.kf_high;
  }
  EXPECT_GE(df_in, 360);
  EXPECT_LE(df_in, 395);
  EXPECT_GE(kf_in, 360);
  EXPECT_LE(kf_in, 395);
}

TEST(LawFit, GrowthOfAParticleClusterAggregateFollowsItsLaw) {
  // Particle-cluster aggregates are on the law at every size they pass
  // through, and their files keep the order of growth.
  const auto v = built(aggregate::Mode::particle_cluster, 3000, 4.5f, 1.8f, 5);
  const auto g = analysis::growth_law_fit(v);
  ASSERT_TRUE(g.valid);
  EXPECT_NEAR(g.df, 1.8, 1e-4);
  EXPECT_NEAR(g.kf, 4.5, 1e-3);
  // The growth curve against Rg computed afresh for each prefix.
  const auto curve = analysis::growth_curve(v, 16, 4);
  ASSERT_FALSE(curve.n.empty());
  EXPECT_EQ(curve.n.front(), 16);
  EXPECT_EQ(curve.n.back(), 3000);
  EXPECT_TRUE(std::is_sorted(curve.n.begin(), curve.n.end()));
  for (std::size_t i = 0; i < curve.n.size(); ++i) {
    const auto k = static_cast<std::size_t>(curve.n[i]);
    const auto q = analysis::quality(std::span(v).first(k), std::nullopt, 1e-3);
    EXPECT_NEAR(curve.rg[i], q.rg, 1e-10 * q.rg) << k;
  }
}

TEST(LawFit, SummaryOfPerAggregateValues) {
  const std::vector<double> v = {1.70, 1.74, 1.78, 1.82, NAN};
  const auto s = analysis::summarise(v);
  EXPECT_EQ(s.count, 4);
  EXPECT_NEAR(s.mean, 1.76, 1e-12);
  EXPECT_NEAR(s.sd, std::sqrt(0.008 / 3), 1e-12);
  EXPECT_NEAR(s.sem, s.sd / 2, 1e-12);
  // t(0.975, 3) = 3.182446305...
  EXPECT_NEAR(s.mean_high - s.mean, 3.1824463 * s.sem, 1e-6);
  EXPECT_EQ(s.min, 1.70);
  EXPECT_EQ(s.max, 1.82);
  EXPECT_EQ(analysis::summarise(std::vector<double>{}).count, 0);
}

}  // namespace
