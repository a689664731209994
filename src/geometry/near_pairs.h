#pragma once

// Contact searches between a first set of centres, filed in a grid, and a
// second set placed by a shift: centre j of the second set stands at
// second[j] + shift, each coordinate the sum in the working precision Real
// of the centres (float or double). They answer exactly as the complete
// closest-pair search over the same two sets does wherever the sticking of
// two clusters uses its answer. Pairs is the sizes of the monomers
// (sphere_pairs.h): every distance below is a pair's reduced distance,
// which for equal spheres is its distance.

#include <cstdint>
#include <span>

#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "geometry/sphere_pairs.h"

namespace aggregate::detail {

// Reaches of the searches by cells. A pair whose squared distance, rounded
// as the complete search rounds it (in float or in double), is at most 16
// lies less than 4.0001 apart, and one below 4 (or below the overlap
// threshold of monomer sticking) less than 2.0001 apart; the reaches keep a
// margin over those for the rounding of the cell arithmetic.
inline constexpr double capture_reach = 4.01;
inline constexpr double contact_reach = 2.01;

// Capture search: the closest pair as the complete search picks it (the
// same rounded squared distance, ties to the smallest index of the first
// set, then of the second), among the pairs less than 4.01 apart; indices
// are 1-based and written only when such a pair exists, r12 is its
// distance, or 100 when there is none. So whenever the complete search
// gives a distance of at most 4 this gives the same pair and distance, and
// whenever it gives more than 4 this does too.
template <class Real, class Pairs = EqualPairs>
void finmin_capture(const CellGrid& g, Centres<Real> first, Centres<Real> second,
                    const Point3T<Real>& shift, std::int32_t& ic1, std::int32_t& ic2, Real& r12,
                    Pairs pairs = {});

// Overlap search: true when some pair has a squared distance, rounded as
// the complete search rounds it, below 4, that is exactly when the
// complete search's distance comes out below the contact distance 2.
template <class Real, class Pairs = EqualPairs>
bool any_pair_within_contact(const CellGrid& g, Centres<Real> first, Centres<Real> second,
                             const Point3T<Real>& shift, Pairs pairs = {});

// Largest distance from the origin of the centres of a set that are
// numbers, in double: the bound that the complete searches below take for
// their first set, found once for all the trials of a merge.
template <class Real>
double extent(Centres<Real> points);

// The same two searches by the complete double loop, for sets too small to
// be worth a grid; first_extent is extent(first). A centre of the second
// set beyond reach of that bounding sphere is paired with nothing.
template <class Real, class Pairs = EqualPairs>
void finmin_capture_all(Centres<Real> first, double first_extent, Centres<Real> second,
                        const Point3T<Real>& shift, std::int32_t& ic1, std::int32_t& ic2,
                        Real& r12, Pairs pairs = {});
template <class Real, class Pairs = EqualPairs>
bool any_pair_within_contact_all(Centres<Real> first, double first_extent, Centres<Real> second,
                                 const Point3T<Real>& shift, Pairs pairs = {});

}  // namespace aggregate::detail
