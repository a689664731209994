/*
 * Builds the sparse grid in one pass of the constructor: bounding box, cell width, a key per
 * centre, the sort that makes each cell a run, then the hash table over the runs. Keys depend on
 * the box corner and the width, so both must be settled before the first key is made.
 */
#include "analysis/cell_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace aggregate::detail::analysis {

namespace {

// The table index keeps only the low bits, so the shifts fold the high bits, where x and y sit,
// down into them.
std::uint64_t hash_of(std::uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 29);
}

}  // namespace

CellGrid::CellGrid(std::span<const Vec3> centres, double width) : centres_(centres) {
  const auto n = static_cast<std::int32_t>(centres.size());
  Vec3 high;
  if (n > 0) low_ = high = centres[0];
  for (const Vec3& p : centres) {
    low_.x = std::min(low_.x, p.x), high.x = std::max(high.x, p.x);
    low_.y = std::min(low_.y, p.y), high.y = std::max(high.y, p.y);
    low_.z = std::min(low_.z, p.z), high.z = std::max(high.z, p.z);
  }
  const double extent = std::max({high.x - low_.x, high.y - low_.y, high.z - low_.z});
  // Cell coordinates run from 1 to axis_cells - 3, so that a neighbour's
  // coordinate (one less or one more) stays inside its field of the key.
  // The small margin keeps two centres `width` apart in adjacent cells
  // whatever the rounding of the cell arithmetic.
  width_ = std::max(width, extent / static_cast<double>(axis_cells - 8)) * (1 + 1e-6);

  std::vector<std::uint64_t> keys(centres.size());
  order_.resize(centres.size());
  for (std::int32_t i = 0; i < n; ++i) {
    keys[i] = key_of(centres[i]);
    order_[i] = i;
  }
  // Equal keys fall back to the centre index, so the order within a cell is the same on every run.
  std::sort(order_.begin(), order_.end(), [&](std::int32_t a, std::int32_t b) {
    return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
  });
  for (std::int32_t a = 0; a < n; ++a) {
    const std::uint64_t k = keys[order_[a]];
    if (a == 0 || k != cell_key_.back()) {
      cell_key_.push_back(k);
      cell_start_.push_back(a);
    }
  }
  // The closing entry lets cell c end at cell_start_[c + 1], the last cell included.
  cell_start_.push_back(n);

  // At least twice as many slots as cells (10 cells give 32) leaves empty slots, which is what
  // ends the probing in find for an absent key.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * cell_key_.size(), 16));
  table_.assign(slots, -1);
  table_mask_ = slots - 1;
  for (std::size_t c = 0; c < cell_key_.size(); ++c) {
    std::uint64_t s = hash_of(cell_key_[c]) & table_mask_;
    while (table_[s] >= 0) s = (s + 1) & table_mask_;
    table_[s] = static_cast<std::int32_t>(c);
  }
}

// With a low corner of 0 and a width of 2, a coordinate of 5 falls in cell floor(2.5) + 1 = 3.
std::uint64_t CellGrid::key_of(const Vec3& p) const {
  auto axis = [&](double v, double lo) {
    const double c = std::floor((v - lo) / width_) + 1;
    return static_cast<std::uint64_t>(std::clamp(c, 1.0, static_cast<double>(axis_cells - 3)));
  };
  return (axis(p.x, low_.x) << (2 * axis_bits)) | (axis(p.y, low_.y) << axis_bits) |
         axis(p.z, low_.z);
}

std::int32_t CellGrid::find(std::uint64_t key) const {
  for (std::uint64_t s = hash_of(key) & table_mask_;; s = (s + 1) & table_mask_) {
    const std::int32_t c = table_[s];
    if (c < 0 || cell_key_[c] == key) return c;
  }
}

}  // namespace aggregate::detail::analysis
