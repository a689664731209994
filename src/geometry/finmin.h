#pragma once

#include <cstdint>
#include <span>

#include "geometry/point3.h"

// Closest pair between two sets of monomer centres: the complete double
// loop over all pairs. Indices ic1, ic2 are 1-based and written only when
// some pair lies closer than 100 (squared distance below 10000); r12 is the
// distance of the closest pair, or 100 when none was found. With isame
// nonzero, pairs of equal index are skipped. Ties go to the smallest index
// of the first set, then of the second.
void finmin(const std::int32_t& isame, const std::int32_t& np1, std::span<const Point3> xp,
            const std::int32_t& np2, std::span<const Point3> xpc, std::int32_t& ic1,
            std::int32_t& ic2, float& r12);

// Squared distance of two centres as the closest-pair search forms it:
// each coordinate difference rounded to a float, each partial sum of the
// squares rounded once.
inline float pair_distance2(const Point3& a, const Point3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  float rij = 0.0f;
  rij = static_cast<float>(static_cast<double>(rij) + static_cast<double>(dx) * dx);
  rij = static_cast<float>(static_cast<double>(rij) + static_cast<double>(dy) * dy);
  rij = static_cast<float>(static_cast<double>(rij) + static_cast<double>(dz) * dz);
  return rij;
}
