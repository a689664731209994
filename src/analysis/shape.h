#pragma once

// Shape of a set of centres from its gyration tensor
//   T = (1/N) sum (r_i - c)(r_i - c)^T,   c the centroid,
// whose eigenvalues sum to Rg^2.

#include <array>
#include <span>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

using Tensor3 = std::array<std::array<double, 3>, 3>;

Tensor3 gyration_tensor(std::span<const Vec3> centres, const Vec3& centroid);

// Eigenvalues of a symmetric 3x3 matrix in ascending order (cyclic Jacobi
// rotations until the off-diagonal part is negligible).
std::array<double, 3> symmetric_eigenvalues(Tensor3 a);

// Asphericity of eigenvalues l1, l2, l3:
//   A = ((l1-l2)^2 + (l2-l3)^2 + (l3-l1)^2) / (2 (l1+l2+l3)^2),
// 0 for a spherically symmetric set, 1 for a straight line; 0 when all
// eigenvalues are zero (a single monomer).
double asphericity(const std::array<double, 3>& l);

}  // namespace aggregate::detail::analysis
