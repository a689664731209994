/*
 * Finds the closest centre distance and counts touching and overlapping pairs in one grid sweep.
 * The sweep reaches just far enough to see every possible contact. When it meets no pair at all,
 * closest2 searches again with a growing reach, for the distance only, since the counts are then
 * known to be 0.
 */
#include "solvers/certificate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/cell_grid.h"

namespace aggregate::detail::solvers {

namespace {

// The smallest squared centre distance, found within a reach that grows
// until some pair lies inside it.
double closest2(std::span<const analysis::Vec3> centres, double reach) {
  double best = std::numeric_limits<double>::infinity();
  // The reach doubles each pass, and the cap of 80 ends the loop even if no pair ever turns up,
  // leaving infinity.
  for (int widening = 0; widening < 80 && !std::isfinite(best); ++widening, reach *= 2) {
    const analysis::CellGrid wide(centres, reach);
    wide.for_each_pair(reach, [&](std::int32_t, std::int32_t, double d2) { best = std::min(best, d2); });
  }
  return best;
}

}  // namespace

Certificate certify(std::span<const Ball> monomers, double tol) {
  Certificate c;
  c.tol = tol;
  if (monomers.size() < 2) return c;
  std::vector<analysis::Vec3> centres;
  double widest = 0;
  for (const Ball& b : monomers) {
    centres.push_back(b.c);
    widest = std::max(widest, b.r);
  }
  const double reach = 2 * widest + tol;
  const analysis::CellGrid grid(centres, reach);
  double best = std::numeric_limits<double>::infinity();
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    // Pairs outside the reach are farther apart than those inside, so one hit makes this the true
    // minimum.
    best = std::min(best, d2);
    const double d = std::sqrt(d2), touch = monomers[i].r + monomers[j].r;
    if (d <= touch + tol) ++c.contact_pairs;
    if (d < touch - tol) ++c.overlapping_pairs;
  });
  if (!std::isfinite(best)) best = closest2(centres, 2 * reach);
  c.closest = std::sqrt(best);
  return c;
}

}  // namespace aggregate::detail::solvers
