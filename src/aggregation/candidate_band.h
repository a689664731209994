#pragma once

#include <cmath>

// Which monomers can be contact candidates of a new monomer placed rn from
// the centre: those rj from the centre with |rn - rj| <= 2, in floats.

// The test on one monomer, with rj = sqrt(r2) in floats.
inline bool touchable(float rn, float rj) { return std::fabs(rn - rj) <= 2.0f; }

// The same set as one band of squared distances: the monomer with squared
// distance r2 is touchable exactly when lo <= r2 <= hi. An empty band has
// lo > hi; squared distances that are not numbers lie in no band.
struct Band {
  float lo = 1.0f, hi = 0.0f;  // empty
};

Band touchable_band(float rn);
