#pragma once

// Contacts of an aggregate of spheres of their own radii: centre i of
// radius a_i. The gap of a pair is g = d - (a_i + a_j), d the centre
// distance; the pair touches at g = 0 and overlaps below it. Lengths in any
// one unit (the aggregation's: the geometric mean radius).
//
// With a tolerance tol, a pair is in contact when g <= tol (overlapping
// pairs count too) and overlaps when g < -tol; the pieces are the connected
// components of the graph of contacts. Each monomer's contact error is
// |g| of its nearest neighbour by gap (infinite for a monomer alone).

#include <cmath>
#include <cstdint>
#include <span>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct SizedContacts {
  std::int64_t n = 0;
  double worst_contact = 0.0;         // largest contact error over monomers
  std::int64_t off_contact = 0;       // monomers whose contact error exceeds tol
  double min_gap = INFINITY;          // smallest gap over pairs (INFINITY below 2 monomers)
  std::int64_t overlapping_pairs = 0; // pairs with g < -tol
  std::int64_t contact_pairs = 0;     // pairs with g <= tol
  std::int64_t pieces = 0;            // components of the contacts
};

// Centres and radii index-parallel; radii positive, centres finite.
SizedContacts sized_contacts(std::span<const Vec3> centres, std::span<const double> radii,
                             double tol);

// The radius of gyration of the centres weighted by the masses a_i^3,
// about their centre of mass.
double mass_weighted_rg(std::span<const Vec3> centres, std::span<const double> radii);

}  // namespace aggregate::detail::analysis
