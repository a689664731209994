#pragma once

// The sizes of the monomers, a policy type of the sticking procedures.
//
// EqualSpheres: every monomer of radius 1, mass 1, touching its neighbours
// at centre distance 2 (the reference and the refined aggregation).
// SizedSpheres: every monomer of its own radius a_i, in units of the
// geometric mean radius a_g, and of mass a_i^3; two monomers touch at
// a_i + a_j, every centre of mass and radius of gyration is weighted by
// the masses, and the law Rg(N) = 2 (N/kf)^(1/Df) is that of the
// mass-weighted radius of gyration of the centres. Sized spheres are built
// in double only.
//
// A SizedSpheres value describes the monomers of one step: the radii of the
// joined cluster, the first cluster's np1 monomers then those of the second
// (or the new monomer), in the order of their centres. Every formula of the
// sized procedures reduces to that of equal spheres when every radius is 1,
// bit for bit: a factor that is then 1 is exactly 1, a sum of masses is the
// count of monomers, and a product of counts is the same integer.

#include <array>
#include <cstdint>
#include <span>

#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "geometry/sphere_pairs.h"

namespace aggregate::detail {

struct EqualSpheres {
  static constexpr bool sized = false;
};

// The monomers of a growing cluster whose radius exceeds the ordinary
// bound, by index in increasing order.
struct LargeMonomers {
  std::array<std::int32_t, npd> index;
  std::int32_t count = 0;
};

struct SizedSpheres {
  static constexpr bool sized = true;
  std::span<const double> radii;   // the joined cluster's monomers, first cluster first
  std::span<const double> masses;  // theirs, each mass_of_radius of its radius
  double largest = 1.0;            // no radius of the build is larger
  double smallest = 1.0;           // nor smaller
  // No radius but those of a few large monomers is larger: monomer
  // sticking searches about the others within the reach of this radius,
  // and about the large ones, few, one by one (grower_large).
  double ordinary = 1.0;
  double* near_bound = nullptr;    // room for npd entries: monomer sticking's overlap bounds
  LargeMonomers* grower_large = nullptr;  // those of the growing cluster
};

// The searches between the first np1 monomers and the others.
inline EqualPairs pairs_of(const EqualSpheres&, std::int32_t /*np1*/) { return {}; }
inline SizedPairs pairs_of(const SizedSpheres& s, std::int32_t np1) {
  const auto n1 = static_cast<std::size_t>(np1);
  return SizedPairs{s.radii.first(n1), s.radii.subspan(n1), s.largest};
}

// The edge of the cells that file a cluster. For equal spheres it is wider
// than the reach of every search; for sized ones it grows with the radius
// a that the searches take as the reach about a monomer of radius 1 does
// (monomer sticking's gathering reach, 4.5 + (a - 1)), and the searches of
// larger reach visit more cells. The first cluster of a merge is searched
// with the largest radius, a growing cluster with the ordinary one.
inline constexpr double cell_width(const EqualSpheres&) { return CellGrid::default_width; }
inline double cell_width(const SizedSpheres& s) {
  return CellGrid::default_width + (s.largest - 1.0);
}
inline constexpr double grower_cell_width(const EqualSpheres&) {
  return CellGrid::default_width;
}
inline double grower_cell_width(const SizedSpheres& s) {
  return CellGrid::default_width + (s.ordinary - 1.0);
}

// A growing cluster of n monomers starts its list of large monomers.
inline void start_large(const EqualSpheres&, std::size_t /*n*/) {}
inline void start_large(const SizedSpheres& s, std::size_t n) {
  s.grower_large->count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.radii[i] > s.ordinary) {
      s.grower_large->index[static_cast<std::size_t>(s.grower_large->count++)] =
          static_cast<std::int32_t>(i);
    }
  }
}

// The mass of a sphere of radius a, that of radius 1 being 1.
inline double mass_of_radius(double a) { return a * a * a; }

// The mass of a set of monomers: their masses summed in index order.
inline double mass_of(std::span<const double> masses) {
  double m = 0.0;
  for (const double w : masses) m = m + w;
  return m;
}

}  // namespace aggregate::detail
