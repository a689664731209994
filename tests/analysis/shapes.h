#pragma once

// Sets of centres the analysis tests share: straight chains, a lattice
// ball and cluster-cluster aggregates built by the library.

#include <cstdint>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis::test {

// n touching unit spheres along x, centres 2 apart.
std::vector<Vec3> chain(int n);
// The centres of a simple cubic lattice of spacing 2 within radius r.
std::vector<Vec3> lattice_ball(double r);
// The reference cluster-cluster aggregate of the soot law (kf 4.46, Df
// 1.78), centres as the library builds them.
std::vector<Vec3> aggregate_of(std::int32_t n, std::int32_t seed);

}  // namespace aggregate::detail::analysis::test
