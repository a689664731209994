/*
 * Lists cluster ids per periodic cell, keeping each cluster's filed range so that unfiling
 * revisits the same cells.
 */
#include "growth/cluster_grid.h"

#include <algorithm>
#include <cmath>

namespace aggregate::detail::growth {

ClusterGrid::ClusterGrid(double side, std::int64_t cells_per_side, std::int32_t clusters)
    : m_(cells_per_side),
      width_(side / static_cast<double>(cells_per_side)),
      cells_(static_cast<std::size_t>(m_ * m_ * m_)),
      filings_(static_cast<std::size_t>(clusters)),
      seen_(static_cast<std::size_t>(clusters), 0u) {}

ClusterGrid::Range ClusterGrid::range_about(const Point3D& centre, double half_width) const {
  Range r{};
  const double c[3] = {centre.x, centre.y, centre.z};
  for (int a = 0; a < 3; ++a) {
    const auto lo = static_cast<std::int64_t>(std::floor((c[a] - half_width) / width_));
    const auto hi = static_cast<std::int64_t>(std::floor((c[a] + half_width) / width_));
    // A span of m_ cells or more becomes the whole axis, so no wrapped cell repeats: m_ = 4, lo =
    // -1, hi = 3 give first 0, count 4.
    r.first[a] = hi - lo + 1 >= m_ ? 0 : lo;
    r.count[a] = std::min(hi - lo + 1, m_);
  }
  return r;
}

std::vector<std::int32_t>& ClusterGrid::cell(std::int64_t i, std::int64_t j, std::int64_t k) {
  // The remainder can be negative: with m_ = 4, -1 stays -1, then becomes 3.
  const auto w = [&](std::int64_t x) { return ((x % m_) + m_) % m_; };
  return cells_[static_cast<std::size_t>((w(i) * m_ + w(j)) * m_ + w(k))];
}

void ClusterGrid::file(std::int32_t id, const Point3D& centre, double half_width) {
  // Needs the old range, which is overwritten below.
  unfile(id);
  Filing& f = filings_[static_cast<std::size_t>(id)];
  f.range = range_about(centre, half_width);
  f.centre = centre;
  f.filed = true;
  each_cell(f.range, [&](std::vector<std::int32_t>& ids) { ids.push_back(id); });
}

void ClusterGrid::unfile(std::int32_t id) {
  Filing& f = filings_[static_cast<std::size_t>(id)];
  if (!f.filed) return;
  each_cell(f.range, [&](std::vector<std::int32_t>& ids) {
    // Each cell in the range holds id once, so the search succeeds; list order is not kept.
    const auto at = std::find(ids.begin(), ids.end(), id);
    *at = ids.back();
    ids.pop_back();
  });
  f.filed = false;
}

}  // namespace aggregate::detail::growth
