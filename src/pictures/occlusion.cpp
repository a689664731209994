#include "pictures/occlusion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace aggregate::detail::pictures {

namespace {

// Nearest first; among equal depths the higher index first, so that the
// reversed list draws equal depths in index order.
std::vector<std::uint32_t> front_to_back(std::span<const Disc> discs) {
  std::vector<std::uint32_t> order(discs.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (discs[a].depth != discs[b].depth) return discs[a].depth < discs[b].depth;
    return a > b;
  });
  return order;
}

// Squared distance from (x, y) to the nearest and to the farthest point of
// the unit square with top left corner (i, j).
double nearest_squared(double x, double y, int i, int j) {
  const double dx = std::max({double(i) - x, 0.0, x - double(i + 1)});
  const double dy = std::max({double(j) - y, 0.0, y - double(j + 1)});
  return dx * dx + dy * dy;
}
double farthest_squared(double x, double y, int i, int j) {
  const double dx = std::max(std::abs(x - double(i)), std::abs(x - double(i + 1)));
  const double dy = std::max(std::abs(y - double(j)), std::abs(y - double(j + 1)));
  return dx * dx + dy * dy;
}

struct Circle {
  double x, y, r;
  bool operator==(const Circle&) const = default;
};
struct CircleHash {
  std::size_t operator()(const Circle& c) const {
    // + 0.0 makes -0 and 0, which compare equal, hash alike.
    std::uint64_t h = std::bit_cast<std::uint64_t>(c.x + 0.0);
    for (double v : {c.y, c.r}) h = (h ^ std::bit_cast<std::uint64_t>(v + 0.0)) * 0x9e3779b97f4a7c15ull;
    return std::size_t(h ^ (h >> 31));
  }
};

}  // namespace

std::vector<std::uint32_t> back_to_front(std::span<const Disc> discs) {
  std::vector<std::uint32_t> order = front_to_back(discs);
  std::reverse(order.begin(), order.end());
  return order;
}

double culling_cell(double r, double width, double height, double max_cells) {
  const double smallest = std::sqrt(std::max(width * height, 0.0) / max_cells);
  return std::clamp(r / 2, std::min(smallest, 1.0), 1.0);
}

std::vector<std::uint32_t> visible_back_to_front(std::span<const Disc> discs, double grid_width,
                                                 double grid_height, double cell) {
  std::vector<std::uint32_t> visible;
  if (!(cell > 0) || !(grid_width > 0) || !(grid_height > 0)) return visible;
  const int width = int(std::ceil(grid_width / cell));
  const int height = int(std::ceil(grid_height / cell));
  // covered[j * width + i]: cell (i, j) lies wholly inside a disc already seen.
  std::vector<std::uint8_t> covered(std::size_t(width) * std::size_t(height), 0);
  // Discs seen: a disc that repeats one of them exactly (a row of spheres
  // seen end on) is hidden, though the cells on its rim are covered only in
  // part.
  std::unordered_set<Circle, CircleHash> seen;
  for (std::uint32_t k : front_to_back(discs)) {
    // The disc in cell units.
    const Disc d{discs[k].x / cell, discs[k].y / cell, discs[k].r / cell, discs[k].depth};
    if (!(d.r > 0) || !std::isfinite(d.x) || !std::isfinite(d.y)) continue;
    if (!seen.insert({d.x, d.y, d.r}).second) continue;
    const int i0 = std::max(0, int(std::floor(d.x - d.r)));
    const int i1 = std::min(width - 1, int(std::floor(d.x + d.r)));
    const int j0 = std::max(0, int(std::floor(d.y - d.r)));
    const int j1 = std::min(height - 1, int(std::floor(d.y + d.r)));
    if (i0 > i1 || j0 > j1) continue;
    const double r2 = d.r * d.r;
    bool shows = false;
    for (int j = j0; j <= j1; ++j) {
      std::uint8_t* row = &covered[std::size_t(j) * std::size_t(width)];
      for (int i = i0; i <= i1; ++i) {
        if (nearest_squared(d.x, d.y, i, j) >= r2) continue;  // cell not touched
        if (!row[i]) shows = true;
        if (farthest_squared(d.x, d.y, i, j) <= r2) row[i] = 1;
      }
    }
    if (shows) visible.push_back(k);
  }
  std::reverse(visible.begin(), visible.end());
  return visible;
}

}  // namespace aggregate::detail::pictures
