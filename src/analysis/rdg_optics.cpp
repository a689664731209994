/*
 * Turns the distances between an aggregate's centres into absorption, scattering, asymmetry,
 * albedo and angular curves. Once the options pass the check, the radius of gyration sets the
 * lower end of a quadrature in ln q, and one PairDistances object gives S both at the quadrature
 * nodes and at the q of the curves. The same angular integral runs over that S and, when Df is
 * finite, over the closed forms, so those cross-sections differ through S alone. The warnings come
 * last and change no number.
 */
#include "analysis/rdg_optics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "analysis/centres.h"

namespace aggregate::detail::analysis {

namespace {

constexpr double pi = std::numbers::pi;

// 8-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr double gl_nodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                0.7966664774136267,  0.9602898564975363};
constexpr double gl_weights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                  0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                  0.2223810344533745, 0.1012285362903763};
constexpr double panel_width = 0.1;  // in ln q
constexpr double q_rg_floor = 1e-3;

// The nodes in q and weights in ln q of the integral from q_lo to q_hi.
struct Quadrature {
  std::vector<double> q, w;
};

// Rounding the panel count up keeps each panel at most panel_width wide. From q_hi / 1000 to q_hi,
// ln 1000 = 6.91 gives 70 panels and 560 nodes. Both ends must be positive, since their logarithms
// are taken.
Quadrature log_quadrature(double q_lo, double q_hi) {
  Quadrature r;
  const double t0 = std::log(q_lo), t1 = std::log(q_hi);
  const int panels = std::max(1, static_cast<int>(std::ceil((t1 - t0) / panel_width)));
  const double h = (t1 - t0) / panels;
  for (int p = 0; p < panels; ++p)
    for (int k = 0; k < 8; ++k) {
      r.q.push_back(std::exp(t0 + h * (p + 0.5 + 0.5 * gl_nodes[k])));
      // Half the panel's width scales the weight from [-1, 1] to the panel in ln q; the factor q
      // that turns d ln q into dq is left to integrate.
      r.w.push_back(0.5 * h * gl_weights[k]);
    }
  return r;
}

// With v = q^2 / (2 k^2) = 1 - cos theta and S = 1, the integrals of
// (1 + cos^2)/2 q dq and of cos (1 + cos^2)/2 q dq from 0 to v, in k^2.
double head_scattering(double v) { return v - v * v / 2 + v * v * v / 6; }
// At v = 2, the whole sphere, this is 2 - 4 + 4 - 2 = 0 while head_scattering gives 4/3: with S =
// 1 forward and backward cancel, and 2 pi k^4 F times 4/3 is the monomer's 8 pi / 3 k^4 F.
double head_asymmetry(double v) { return v - v * v + v * v * v / 2 - v * v * v * v / 8; }

// C_sca / (N^2 k^2 F 2 pi) and g, from S at the nodes.
struct AngleIntegrals {
  double scattering, asymmetry;
};

// The part below q_lo is added in closed form with S = 1, so the nodes need not reach q = 0. The
// values in s must match the nodes of quad by index.
AngleIntegrals integrate(const Quadrature& quad, std::span<const double> s, double k, double q_lo) {
  const double v_lo = q_lo * q_lo / (2 * k * k);
  double sca = k * k * head_scattering(v_lo), asy = k * k * head_asymmetry(v_lo);
  for (std::size_t i = 0; i < quad.q.size(); ++i) {
    const double q = quad.q[i], c = 1 - q * q / (2 * k * k);
    // One factor q belongs to q dq, the other comes from dq = q d ln q.
    const double f = s[i] * (1 + c * c) / 2 * q * q * quad.w[i];
    sca += f;
    asy += f * c;
  }
  return {sca, asy / sca};
}

std::string number(double v) {
  std::ostringstream s;
  s.precision(3);
  s << v;
  return s.str();
}

std::vector<std::string> validity_warnings(const RdgResult& r, const OpticalConstants& m) {
  std::vector<std::string> w;
  if (r.size_parameter > rdg_size_parameter_limit)
    w.push_back("the monomer size parameter x_p = " + number(r.size_parameter) + " exceeds " +
                number(rdg_size_parameter_limit) +
                ": RDG-FA treats each monomer as a Rayleigh scatterer (known to within about 10 % "
                "only up to there)");
  if (m.index) {
    const double d = std::abs(*m.index - 1.0);
    if (d > rdg_index_limit)
      w.push_back("|m - 1| = " + number(d) + " exceeds " + number(rdg_index_limit) +
                  ": outside the range where RDG-FA is known to hold to about 10 %");
  } else {
    w.push_back("E(m) and F(m) were given without m: |m - 1| is not checked");
  }
  return w;
}

void check(const RdgOptions& o) {
  // Written as a negated comparison so that NaN, the default of an unset wavelength, is refused
  // too; the same holds for E(m) and F(m) below.
  if (!(o.wavelength > 0) || !std::isfinite(o.wavelength))
    throw std::invalid_argument("the wavelength must be a positive finite number");
  if (!(o.m.e_m >= 0) || !std::isfinite(o.m.e_m) || !(o.m.f_m >= 0) || !std::isfinite(o.m.f_m))
    throw std::invalid_argument("E(m) and F(m) must be finite numbers, not negative");
  // fill_curves divides by angles - 1, which a single angle would make zero.
  if (o.angles < 2) throw std::invalid_argument("the curves need at least 2 angles");
}

// The curves at theta = 0..180 degrees from the aggregate's S.
void fill_curves(RdgResult& r, const PairDistances& pairs, const RdgOptions& o) {
  const double front = static_cast<double>(r.n) * static_cast<double>(r.n) * std::pow(r.k, 4) * r.f_m;
  for (int a = 0; a < o.angles; ++a) {
    const double theta = 180.0 * a / (o.angles - 1);
    r.theta.push_back(theta);
    // theta pi / 360 is half the angle in radians. The min holds q to 2k, the upper bound that the
    // pair distances were prepared for.
    r.q.push_back(std::min(2 * r.k, 2 * r.k * std::sin(theta * pi / 360)));
  }
  r.s = pairs.evaluate(r.q, o.sq.threads).s;
  for (std::size_t a = 0; a < r.q.size(); ++a) {
    const double c = std::cos(r.theta[a] * pi / 180);
    r.dcsca_vv.push_back(front * r.s[a]);
    r.dcsca_hh.push_back(front * r.s[a] * c * c);
    r.dcsca.push_back(front * r.s[a] * (1 + c * c) / 2);
  }
}

}  // namespace

OpticalConstants optical_constants(std::complex<double> m) {
  // For m = 1.5, l = 1.25 / 4.25 = 0.294, so E = 0 and F = 0.0865; std::norm is already the
  // squared modulus. An index written as n - i k gives a negative E, which check refuses.
  const std::complex<double> m2 = m * m, l = (m2 - 1.0) / (m2 + 2.0);
  return {l.imag(), std::norm(l), m};
}

RdgResult rdg_optics(std::span<const Vec3> centres, const RdgOptions& o) {
  check(o);
  RdgResult r;
  r.n = static_cast<std::int64_t>(centres.size());
  r.wavelength = o.wavelength;
  r.k = 2 * pi / o.wavelength;
  r.size_parameter = r.k;  // k a, a = 1
  r.e_m = o.m.e_m, r.f_m = o.m.f_m, r.df = o.df;
  r.rg = r.n > 0 ? centre_rg(centres) : NAN;
  const double n = static_cast<double>(r.n), k = r.k;
  r.absorption_monomer = 4 * pi * k * r.e_m;
  r.scattering_monomer = 8 * pi / 3 * std::pow(k, 4) * r.f_m;
  r.absorption = n * r.absorption_monomer;
  // With wavelength 20 and Rg = 10, 2k = 0.628 and 1 / Rg = 0.1, so q_lo = 1e-4. An Rg that is
  // zero or NaN falls back to 2k, which keeps the logarithm in log_quadrature finite.
  const double q_hi = 2 * k, q_lo = q_rg_floor * (r.rg > 0 ? std::min(1 / r.rg, q_hi) : q_hi);
  const Quadrature quad = log_quadrature(q_lo, q_hi);
  r.quadrature_points = static_cast<std::int64_t>(quad.q.size());
  SqOptions sq = o.sq;
  // Counts the q of both evaluate calls, the nodes here and the curves in fill_curves.
  sq.expected_q_count = static_cast<int>(quad.q.size()) + o.angles;
  const PairDistances pairs(centres, q_hi, sq);
  StructureFactor s = pairs.evaluate(quad.q, sq.threads);
  // k^2 here against k^4 in fill_curves, because the solid angle element is 2 pi q dq / k^2.
  const double front = 2 * pi * n * n * k * k * r.f_m;
  auto sections = [&](std::span<const double> s_nodes) {
    const AngleIntegrals a = integrate(quad, s_nodes, k, q_lo);
    const double sca = front * a.scattering;
    return CrossSections{sca, a.asymmetry, sca / (sca + r.absorption)};
  };
  r.aggregate = sections(s.s);
  r.sq_info = s;
  // Only the copy loses its curve, which belongs to the quadrature nodes and not to the angles in
  // r.q.
  r.sq_info.q.clear(), r.sq_info.s.clear();
  fill_curves(r, pairs, o);
  if (std::isfinite(o.df)) {
    for (std::size_t f = 0; f < 3; ++f) {
      std::vector<double> sf(quad.q.size());
      for (std::size_t i = 0; i < sf.size(); ++i)
        sf[i] = cutoff_structure_factor(cutoff_forms[f], quad.q[i] * r.rg, o.df);
      r.forms[f] = sections(sf);
      for (const double q : r.q) r.s_forms[f].push_back(cutoff_structure_factor(cutoff_forms[f], q * r.rg, o.df));
    }
  }
  r.warnings = validity_warnings(r, o.m);
  return r;
}

}  // namespace aggregate::detail::analysis
