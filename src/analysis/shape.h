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

// Relative shape anisotropy kappa^2 of eigenvalues l1, l2, l3:
//   kappa^2 = ((l1-l2)^2 + (l2-l3)^2 + (l3-l1)^2) / (2 (l1+l2+l3)^2),
// 0 for a spherically symmetric set, 1/4 for a flat ring, 1 for a straight
// line; 0 when all eigenvalues are zero (a single monomer). (The record
// called it asphericity at first; the asphericity proper is the
// unnormalised l3 - (l1+l2)/2.)
double kappa2(const std::array<double, 3>& l);

// Ratios of the eigenvalues l1 <= l2 <= l3 of the gyration tensor, each at
// least 1: A13 = l3/l1 (the elongation usually quoted), A12 = l2/l1 and
// A23 = l3/l2. A ratio whose denominator is zero or below 1e-12 of l3 (a
// straight chain, a flat set) is infinite, except A12 of a straight line
// (l1 = l2 = 0), which is 1; all three are 1 for a single monomer (every
// eigenvalue zero).
struct EigenvalueRatios {
  double a13 = 1, a12 = 1, a23 = 1;
};
EigenvalueRatios eigenvalue_ratios(const std::array<double, 3>& l);

// Radius of gyration of the solid spheres of radius a whose centres have
// radius of gyration rg: sqrt(rg^2 + (3/5) a^2), each sphere's own moment
// of inertia added to that of its centre.
double solid_sphere_rg(double rg, double a = 1.0);

}  // namespace aggregate::detail::analysis
