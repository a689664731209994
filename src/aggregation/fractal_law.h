#pragma once

#include <cmath>
#include <cstdint>

namespace aggregate::detail {

// The fractal law in the working precision Real: each quantity below is
// rounded to Real where it is stored (float in the reference aggregation,
// so rounded to a float at every step; double in the refined one). The
// prefactor and the dimension are the settings' floats either way.

// Radius of gyration that the fractal law prescribes for a cluster of n
// monomers, in monomer radii: 2 rkf1 n^(1/df), the power in double with
// the exponent formed in double from df, the product rounded once.
template <class Real>
inline Real rg_law(std::int32_t n, Real rkf1, Real df) {
  return static_cast<Real>(2.0 * static_cast<double>(rkf1) *
                           std::pow(static_cast<double>(n), 1.0 / static_cast<double>(df)));
}

// The prefactor against the monomer radius, kf / 2^Df, from the prefactor
// kf against the diameter: the power in double rounded to Real, the
// quotient in Real.
template <class Real>
inline Real scaled_prefactor(Real kf, Real df) {
  const auto p2 = static_cast<Real>(std::pow(2.0, static_cast<double>(df)));
  return kf / p2;
}

// Length scale of the fractal law from the prefactor against the radius:
// (1/kf_radius)^(1/df) / 2, each step rounded to Real, so that
// Rg(N) = 2 rkf1 N^(1/df).
template <class Real>
inline Real length_scale(Real kf_radius, Real df) {
  const Real a = Real(1) / kf_radius;
  const Real b = Real(1) / df;
  const auto q = static_cast<Real>(std::pow(static_cast<double>(a), static_cast<double>(b)));
  return q / Real(2);
}

// The law as the aggregation takes it, derived once per build from the
// settings' prefactor (against the diameter) and dimension.
template <class Real>
struct FractalLaw {
  Real kf;         // prefactor against the monomer diameter
  Real df;         // fractal dimension
  Real kf_radius;  // kf / 2^Df, the prefactor against the monomer radius
  Real rkf1;       // length scale: Rg(N) = 2 rkf1 N^(1/df)
};

template <class Real>
inline FractalLaw<Real> fractal_law(Real kf, Real df) {
  const Real kf_radius = scaled_prefactor(kf, df);
  return FractalLaw<Real>{kf, df, kf_radius, length_scale(kf_radius, df)};
}

// Centre distance at which a cluster of np1 monomers and one of npc, each
// with the law's radius of gyration, join into a cluster of np1 + npc with
// the law's: from the radii in double, np1 npc an integer product, the
// result rounded once.
template <class Real>
inline Real centre_distance(std::int32_t np1, std::int32_t npc, Real rkf1, Real df) {
  const Real rgc = rg_law(npc, rkf1, df);
  const std::int32_t np3 = np1 + npc;
  const Real rg1 = rg_law(np1, rkf1, df);
  const Real rg3 = rg_law(np3, rkf1, df);
  const double d3 = np3, d1 = np1, dc = npc, g3 = rg3, g1 = rg1, gc = rgc;
  return static_cast<Real>(std::sqrt(d3 * (d3 * (g3 * g3) - d1 * (g1 * g1) - dc * (gc * gc)) /
                                     static_cast<double>(np1 * npc)));
}

// The same for clusters of masses m1 and mc (spheres of their own radii,
// in double): with the law's radii of gyration about each cluster's centre
// of mass, the parallel-axis theorem with masses,
//   M3 Rg3^2 = m1 Rg1^2 + mc Rgc^2 + (m1 mc / M3) c^2,   M3 = m1 + mc,
// gives c^2 = M3 (M3 Rg3^2 - m1 Rg1^2 - mc Rgc^2) / (m1 mc). For masses
// that are the counts np1 and npc (every radius 1) it is centre_distance,
// bit for bit.
inline double centre_distance_of_masses(std::int32_t np1, std::int32_t npc, double m1, double mc,
                                        double rkf1, double df) {
  const double gc = rg_law(npc, rkf1, df);
  const double g1 = rg_law(np1, rkf1, df);
  const double g3 = rg_law(np1 + npc, rkf1, df);
  const double d3 = m1 + mc;
  return std::sqrt(d3 * (d3 * (g3 * g3) - m1 * (g1 * g1) - mc * (gc * gc)) / (m1 * mc));
}

}  // namespace aggregate::detail
