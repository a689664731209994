#pragma once

// The centroid of monomer centres and their radius of gyration about it
// (the centre Rg: equal weights, without the spheres' own 3/5 a^2), each
// sum taken in the centres' order.

#include <span>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

// The mean of the centres; the origin for none.
Vec3 centroid(std::span<const Vec3> centres);

// sqrt(sum |c_i - centroid|^2 / N), in the centres' unit; 0 for none.
double centre_rg(std::span<const Vec3> centres);

}  // namespace aggregate::detail::analysis
