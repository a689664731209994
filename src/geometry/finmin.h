#pragma once

#include <cstdint>
#include <span>

#include "geometry/point3.h"
#include "geometry/sphere_pairs.h"

namespace aggregate::detail {

// Closest pair between two sets of monomer centres: the complete double
// loop over all pairs. Indices ic1, ic2 are 1-based and written only when
// some pair lies closer than 100 (squared distance below 10000); r12 is the
// distance of the closest pair, or 100 when none was found. With isame
// nonzero, pairs of equal index are skipped. Ties go to the smallest index
// of the first set, then of the second. Distances are of the working
// precision Real of the centres, and reduced by the sizes of the monomers,
// Pairs (sphere_pairs.h): for equal spheres they are the distances.
template <class Real, class Pairs = EqualPairs>
void finmin(const std::int32_t& isame, const std::int32_t& np1, Centres<Real> xp,
            const std::int32_t& np2, Centres<Real> xpc, std::int32_t& ic1, std::int32_t& ic2,
            Real& r12, Pairs pairs = {});

// Squared distance of two centres as the closest-pair search forms it:
// each coordinate difference rounded to Real, each partial sum of the
// squares formed in double and rounded once to Real.
template <class Real>
inline Real pair_distance2(const Point3T<Real>& a, const Point3T<Real>& b) {
  const Real dx = a.x - b.x;
  const Real dy = a.y - b.y;
  const Real dz = a.z - b.z;
  Real rij = Real(0);
  rij = static_cast<Real>(static_cast<double>(rij) + static_cast<double>(dx) * dx);
  rij = static_cast<Real>(static_cast<double>(rij) + static_cast<double>(dy) * dy);
  rij = static_cast<Real>(static_cast<double>(rij) + static_cast<double>(dz) * dz);
  return rij;
}

}  // namespace aggregate::detail
