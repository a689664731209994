#pragma once

// Sizes of an aggregate in the conventions of the dust and aerosol
// literature beside the radius of gyration, lengths in monomer radii:
//
//   Rg       radius of gyration of the centres, each weighted by its
//            volume (for equal monomers the plain centre Rg of the record)
//   Rg_solid the same with each monomer a solid sphere: Rg^2 + (3/5) a^2
//            for equal monomers (sum m_i (|c_i - c|^2 + 3/5 a_i^2) / sum m_i)
//   a_V      volume-equivalent radius, (sum a_i^3)^(1/3) = a N^(1/3)
//   a_c      characteristic radius sqrt(5/3) Rg, the radius of the
//            homogeneous sphere of that Rg (Mukai et al. 1992, Astron.
//            Astrophys. 262, 315; Kozasa, Blum and Mukai 1992, Astron.
//            Astrophys. 263, 423), with the centre Rg as they define it
//   porosity 1 - (a_V / a_c)^3, undefined for one monomer (a_c = 0); it
//            may be negative for small compact clusters, whose centre Rg
//            is small beside a.

#include <cmath>

#include "analysis/spheres.h"

namespace aggregate::detail::analysis {

struct EquivalentRadii {
  double rg = NAN, rg_solid = NAN;
  double volume_radius = NAN, characteristic_radius = NAN, porosity = NAN;
};

// Throws std::invalid_argument for spheres that check_spheres refuses or none.
EquivalentRadii equivalent_radii(const Spheres& spheres);

}  // namespace aggregate::detail::analysis
