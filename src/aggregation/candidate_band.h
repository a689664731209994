#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace aggregate::detail {

// Which monomers can be contact candidates of a new monomer placed rn from
// the centre: those rj from the centre with |rn - rj| <= 2, in the working
// precision Real (float or double).

// The test on one monomer, with rj = sqrt(r2) in Real.
template <class Real>
inline bool touchable(Real rn, Real rj) {
  return std::fabs(rn - rj) <= Real(2);
}

// The same set as one band of squared distances: the monomer with squared
// distance r2 is touchable exactly when lo <= r2 <= hi. An empty band has
// lo > hi; squared distances that are not numbers lie in no band.
template <class Real>
struct Band {
  Real lo = Real(1), hi = Real(0);  // empty
};

template <class Real>
Band<Real> touchable_band(Real rn);

// The band of the monomers with |rn - rj| <= reach (reach 2: touchable_band).
template <class Real>
Band<Real> band_within(Real rn, Real reach);

// The members of a band among the squared distances r2, in index order:
// every j with lo <= r2[j] <= hi goes to members (room for r2.size()
// entries); returns their count.
template <class Real>
std::int32_t band_members(std::span<const Real> r2, const Band<Real>& band,
                          std::int32_t* members);

}  // namespace aggregate::detail
