#pragma once

// The geometry certificate that every solver file carries: how close the
// monomers come and how many touch or overlap, judged with a tolerance tol
// as the quality record judges them, but for any radii: a pair is in
// contact when its centre distance d <= r_i + r_j + tol (overlapping pairs
// included) and overlaps when d < r_i + r_j - tol. Lengths in monomer radii.

#include <cmath>
#include <cstdint>
#include <span>

#include "solvers/balls.h"

namespace aggregate::detail::solvers {

struct Certificate {
  double tol = 1e-3;
  double closest = NAN;              // closest centre distance (NaN below two monomers)
  std::int64_t contact_pairs = 0;
  std::int64_t overlapping_pairs = 0;
};

Certificate certify(std::span<const Ball> monomers, double tol);

}  // namespace aggregate::detail::solvers
