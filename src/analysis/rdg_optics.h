#pragma once

// Optics of an aggregate in the Rayleigh-Debye-Gans approximation for
// fractal aggregates (RDG-FA; Sorensen 2001, Aerosol Sci. Technol. 35, 648;
// Bond and Bergstrom 2006, Aerosol Sci. Technol. 40, 27). Single scattering:
// every monomer is a Rayleigh (dipole) scatterer driven by the incident
// field alone, so the aggregate absorbs N times what a monomer absorbs and
// scatters with the interference of its monomers' waves, S(q), q = 2k
// sin(theta/2). Lengths in monomer radii (a = 1): the wavelength is given
// as lambda / a, cross-sections come out in a^2 and a^2 per steradian.
//
//   k = 2 pi / lambda,  x_p = k a  (the monomer size parameter)
//   E(m) = Im((m^2-1)/(m^2+2)),  F(m) = |(m^2-1)/(m^2+2)|^2
//   C_abs = N 4 pi k a^3 E(m)
//   dC_vv/dOmega = N^2 k^4 a^6 F(m) S(q)    (vertical in, vertical out)
//   dC_hh/dOmega = dC_vv/dOmega cos^2 theta
//   dC/dOmega   = dC_vv/dOmega (1 + cos^2 theta) / 2   (unpolarised)
//   C_sca = integral of dC/dOmega over the sphere
//         = N^2 k^2 a^6 F(m) 2 pi integral_0^2k S(q) (1 + cos^2 theta)/2 q dq
//   g = <cos theta> weighted by dC/dOmega,  albedo = C_sca / (C_sca + C_abs).
//
// The integral is taken in ln q from q Rg = 1e-3 (below, S = 1 to 1e-7) to
// 2k by 8-point Gauss-Legendre panels 0.1 wide, on the aggregate's own
// S(q) (structure_factor.h) and, for comparison, on the three closed forms
// of cutoff_forms.h with the aggregate's Rg and a given Df.

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/cutoff_forms.h"
#include "analysis/structure_factor.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct OpticalConstants {
  double e_m = NAN, f_m = NAN;
  std::optional<std::complex<double>> index;  // when given as m
};

// E(m) and F(m) of a complex refractive index m = n + i k.
OpticalConstants optical_constants(std::complex<double> m);

// The validity limits checked (Farias, Koylu and Carvalho 1996, Appl. Opt.
// 35, 6560: RDG-FA within about 10 % for x_p <= 0.3 and |m - 1| <= 1).
inline constexpr double rdg_size_parameter_limit = 0.3;
inline constexpr double rdg_index_limit = 1.0;

struct RdgOptions {
  double wavelength = NAN;  // lambda / a
  OpticalConstants m;
  double df = NAN;          // for the closed forms; NaN leaves them out
  int angles = 181;         // of the curves, theta = 0 to 180 degrees
  SqOptions sq;
};

struct CrossSections {
  double scattering = NAN;  // C_sca, a^2
  double asymmetry = NAN;   // g
  double albedo = NAN;      // C_sca / (C_sca + C_abs)
};

struct RdgResult {
  std::int64_t n = 0;
  double wavelength = NAN, k = NAN, size_parameter = NAN, rg = NAN, df = NAN;
  double e_m = NAN, f_m = NAN;
  double absorption_monomer = NAN, scattering_monomer = NAN;  // a^2
  double absorption = NAN;                                    // C_abs of the aggregate
  CrossSections aggregate;                                    // from its own S(q)
  std::array<CrossSections, 3> forms;                         // in the order of cutoff_forms
  std::int64_t quadrature_points = 0;
  StructureFactor sq_info;                                    // method, bin width, bound (no curve)
  // Curves at theta = 0, ..., 180 degrees.
  std::vector<double> theta, q, s, dcsca_vv, dcsca_hh, dcsca;  // degrees, 1/a, -, a^2/sr
  std::array<std::vector<double>, 3> s_forms;
  std::vector<std::string> warnings;
};

// Throws std::invalid_argument for a wavelength that is not a positive
// finite number, E(m) or F(m) that is not a finite number >= 0, fewer than
// 2 angles, or centres that structure_factor refuses.
RdgResult rdg_optics(std::span<const Vec3> centres, const RdgOptions& options);

}  // namespace aggregate::detail::analysis
