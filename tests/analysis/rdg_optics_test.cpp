// RDG-FA optics: the optical constants, the angular integrals against the
// Rayleigh limit and an independent quadrature, the aggregate's own S(q)
// against the closed forms where they agree, and the validity warnings.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "analysis/centres.h"
#include "analysis/rdg_optics.h"
#include "shapes.h"

using namespace aggregate::detail::analysis;

namespace {

constexpr double pi = std::numbers::pi;

RdgOptions options(double wavelength, double df = NAN) {
  RdgOptions o;
  o.wavelength = wavelength;
  o.m = optical_constants({1.6, 0.6});
  o.df = df;
  return o;
}

TEST(RdgOptics, OpticalConstantsOfTheIndex) {
  // m = 1.5 (no absorption): E = 0, F = (1.25 / 4.25)^2.
  const OpticalConstants glass = optical_constants({1.5, 0});
  EXPECT_EQ(glass.e_m, 0);
  EXPECT_NEAR(glass.f_m, std::pow(1.25 / 4.25, 2), 1e-15);
  // m = 1.57 + 0.56i, worked by hand: (m^2-1)/(m^2+2) = (1.1513 + 1.7584i)/(4.1513 + 1.7584i).
  const OpticalConstants soot = optical_constants({1.57, 0.56});
  EXPECT_NEAR(soot.e_m, 0.259538, 2e-6);
  EXPECT_NEAR(soot.f_m, 0.217339, 2e-6);
}

// One monomer: S = 1, so C_sca = (8 pi / 3) k^4 a^6 F, g = 0, C_abs = 4 pi k a^3 E.
TEST(RdgOptics, OneMonomerIsARayleighScatterer) {
  const std::vector<Vec3> one{{0, 0, 0}};
  const RdgResult r = rdg_optics(one, options(40));
  const double k = 2 * pi / 40;
  EXPECT_NEAR(r.aggregate.scattering / (8 * pi / 3 * std::pow(k, 4) * r.f_m), 1, 1e-12);
  EXPECT_NEAR(r.aggregate.asymmetry, 0, 1e-12);
  EXPECT_NEAR(r.absorption / (4 * pi * k * r.e_m), 1, 1e-15);
  EXPECT_NEAR(r.aggregate.albedo, r.aggregate.scattering / (r.aggregate.scattering + r.absorption), 1e-15);
  EXPECT_NEAR(r.dcsca_vv[90], std::pow(k, 4) * r.f_m, 1e-18);
  EXPECT_NEAR(r.dcsca_hh[90], 0, 1e-18);
}

// The quadrature in ln q against Simpson's rule in theta on a fine grid.
TEST(RdgOptics, AngularIntegralAgainstAnIndependentQuadrature) {
  const std::vector<Vec3> c = test::aggregate_of(300, 2);
  const RdgResult r = rdg_optics(c, options(20, 1.78));
  const double k = r.k, n = static_cast<double>(c.size());
  const int m = 20000;
  double sca = 0, asy = 0;
  for (int i = 0; i <= m; ++i) {
    const double t = pi * i / m, w = (i == 0 || i == m) ? 1 : (i % 2 ? 4 : 2);
    const double s = cutoff_structure_factor(CutoffForm::fisher_burford, 2 * k * std::sin(t / 2) * r.rg, 1.78);
    const double f = s * (1 + std::cos(t) * std::cos(t)) / 2 * 2 * pi * std::sin(t) * w;
    sca += f, asy += f * std::cos(t);
  }
  sca *= pi / m / 3 * n * n * std::pow(k, 4) * r.f_m;
  asy *= pi / m / 3 * n * n * std::pow(k, 4) * r.f_m / sca;
  EXPECT_NEAR(r.forms[0].scattering / sca, 1, 1e-8);
  EXPECT_NEAR(r.forms[0].asymmetry, asy, 1e-8);
}

// Where q Rg stays small at every angle, the aggregate, every closed form
// and N^2 times the monomer agree; at k Rg = 0.3 the aggregate's own S(q)
// and the closed forms still agree to a few parts in a thousand (beyond,
// the forms part: at k Rg = 1 the Fisher-Burford and exponential forms
// scatter 10 % more than the aggregates of this generator).
TEST(RdgOptics, AggregateAgainstTheClosedFormsWhereTheyAgree) {
  const std::vector<Vec3> c = test::aggregate_of(1000, 4);
  const double rg = centre_rg(c);
  const RdgResult small = rdg_optics(c, options(2 * pi * rg / 0.05, 1.78));  // k Rg = 0.05
  const double n2 = 1e6 * small.scattering_monomer;
  EXPECT_NEAR(small.aggregate.scattering / n2, 1, 2e-3);
  for (const CrossSections& f : small.forms) {
    EXPECT_NEAR(f.scattering / small.aggregate.scattering, 1, 1e-4);
    EXPECT_NEAR(f.asymmetry, small.aggregate.asymmetry, 1e-4);
  }
  const RdgResult mid = rdg_optics(c, options(2 * pi * rg / 0.3, 1.78));  // k Rg = 0.3
  for (const CrossSections& f : mid.forms) {
    EXPECT_NEAR(f.scattering / mid.aggregate.scattering, 1, 5e-3);
    EXPECT_NEAR(f.asymmetry, mid.aggregate.asymmetry, 2e-3);
  }
  EXPECT_EQ(mid.s_forms[0].size(), mid.theta.size());
  EXPECT_NEAR(mid.s.front(), 1, 1e-15);  // theta = 0: q = 0
}

TEST(RdgOptics, WarnsOutsideTheRangeOfValidity) {
  const std::vector<Vec3> c = test::chain(5);
  EXPECT_TRUE(rdg_optics(c, options(40)).warnings.empty());  // x_p = 0.157, |m - 1| = 0.85
  const RdgResult big = rdg_optics(c, options(10));           // x_p = 0.63
  ASSERT_EQ(big.warnings.size(), 1u);
  EXPECT_NE(big.warnings[0].find("size parameter"), std::string::npos);
  RdgOptions dense = options(40);
  dense.m = optical_constants({2.2, 1.0});
  EXPECT_EQ(rdg_optics(c, dense).warnings.size(), 1u);
  RdgOptions direct = options(40);
  direct.m = OpticalConstants{0.3, 0.2, std::nullopt};
  EXPECT_EQ(rdg_optics(c, direct).warnings.size(), 1u);
}

TEST(RdgOptics, RefusesWhatItCannotCompute) {
  const std::vector<Vec3> c = test::chain(3);
  for (const double w : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_THROW(rdg_optics(c, options(w)), std::invalid_argument);
  RdgOptions o = options(40);
  o.m.f_m = -1;
  EXPECT_THROW(rdg_optics(c, o), std::invalid_argument);
}

}  // namespace
