#pragma once

// The hydrodynamic radius and mobility of an aggregate in the continuum
// (Stokes) regime, and its free-molecular mobility estimate. Lengths in
// monomer radii.
//
// Kirkwood-Riseman with the bead self term (Kirkwood and Riseman 1948,
// J. Chem. Phys. 16, 565), each monomer a bead of friction 6 pi eta a_i
// (Bloomfield, Dalton and Van Holde 1967, Biopolymers 5, 135, for beads of
// several sizes):
//
//   R_h = (sum a_i)^2 / (sum a_i + sum_{i != j} a_i a_j / r_ij),
//
// for equal monomers R_h = N a / (1 + (a/N) sum_{i != j} 1/r_ij): a dimer
// of touching spheres 4/3 a, against about 1.381 a from the drag factors
// of the exact two-sphere solutions as commonly quoted (Stimson and
// Jeffery 1926, Goldman, Cox and Brenner 1966; not checked against the
// papers here): about 3.4 % low.
//
// Hubbard-Douglas (Hubbard and Douglas 1993, Phys. Rev. E 47, R2983):
// R_h ~ C, the electrostatic capacitance of the body in units where a
// sphere of radius a has capacitance a. C comes from a walk-on-spheres Monte
// Carlo (Given, Hubbard and Douglas 1997, J. Chem. Phys. 106, 3761): walkers
// start uniformly on a launch sphere of radius R that encloses the
// aggregate; each jumps to a uniform point of the largest sphere about it
// that does not reach the aggregate, until it comes within `shell` of a
// surface (absorbed) or leaves the launch sphere, from where it comes back
// with probability R/r (to a point drawn from the sphere's harmonic
// measure seen from r) or escapes. Then C = R p, p the fraction absorbed,
// with standard error R sqrt(p (1 - p) / walks). The shell inflates the
// body: C is biased upward by about shell/a relative. The dimer's C is 2 ln
// 2 a = 1.3863 a, about 0.4 % above the R_h quoted above.
//
// Walk w draws from RandomStream(seed, w) alone and the hits are counted
// as integers, so the result does not depend on the number of threads.

#include <cmath>
#include <cstdint>

#include "analysis/spheres.h"

namespace aggregate::detail::analysis {

// Throws std::invalid_argument for spheres that check_spheres refuses or
// none.
double kirkwood_riseman_radius(const Spheres& spheres, int threads = 0);

struct WalkOptions {
  std::uint64_t seed = 1;
  double relative_error = 1e-3;   // walks until the standard error is at most this part of C
  std::int64_t walks = 0;         // > 0: exactly this many walks instead
  std::int64_t max_walks = std::int64_t{1} << 28;
  double shell = 1e-5;            // absorption distance, in monomer radii
  double launch_radius = 0;       // > 0: this (at least the enclosing radius) instead of the smallest
  int threads = 0;
};

struct Capacitance {
  double value = 0, standard_error = 0;  // C and its standard error, monomer radii
  std::int64_t walks = 0, hits = 0;
  double launch_radius = 0;
  Vec3 launch_centre;
  double shell = 0;
  std::uint64_t seed = 0;
  std::int64_t steps = 0;                // jumps of all the walks
};

// Throws std::invalid_argument for spheres that check_spheres refuses or
// none, and for options that are not positive finite numbers.
Capacitance capacitance(const Spheres& spheres, const WalkOptions& options = {});

// Mobility diameters: continuum d_m = 2 R_h (Stokes drag 6 pi eta R_h, no
// slip correction), and the free-molecular estimate from the
// orientation-averaged projected area A_a, d_m = 2 sqrt(A_a / pi), the
// projected-area-equivalent diameter (Rogak, Flagan and Nguyen 1993,
// Aerosol Sci. Technol. 18, 25).
inline double continuum_mobility_diameter(double rh) { return 2 * rh; }
double free_molecular_mobility_diameter(double projected_area);

}  // namespace aggregate::detail::analysis
