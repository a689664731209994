#pragma once

// Cubic cells over a set of centres, stored sparsely: the centres sorted by
// the cell they fall in, and an open-addressing hash table from a cell to
// its run of centres. Only occupied cells take room, so a loose aggregate
// whose box is mostly empty costs no more than a compact one.
//
// Two centres closer than the cell width lie in the same or in adjacent
// cells, so visiting each cell with its 13 forward neighbours (the other 13
// see it as theirs) meets every such pair exactly once.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

class CellGrid {
 public:
  // Centres must be finite. The width actually used may be larger than
  // asked (very wide sets need fewer cells per axis than the key holds).
  CellGrid(std::span<const Vec3> centres, double width);

  double width() const { return width_; }

  // Calls f(i, j, d2) once for every unordered pair of distinct centres
  // whose squared distance d2 is at most reach * reach; reach must not
  // exceed the width asked for.
  template <class F>
  void for_each_pair(double reach, F&& f) const;

 private:
  static constexpr int axis_bits = 21;
  static constexpr std::uint64_t axis_cells = std::uint64_t{1} << axis_bits;

  std::uint64_t key_of(const Vec3& p) const;
  std::int32_t find(std::uint64_t key) const;  // cell index, -1 when empty

  std::span<const Vec3> centres_;
  double width_ = 0;
  Vec3 low_;
  std::vector<std::int32_t> order_;        // centre indices sorted by cell
  std::vector<std::uint64_t> cell_key_;    // per occupied cell
  std::vector<std::int32_t> cell_start_;   // first entry of order_, one past the end last
  std::vector<std::int32_t> table_;        // hash slots: cell index or -1
  std::uint64_t table_mask_ = 0;
};

template <class F>
void CellGrid::for_each_pair(double reach, F&& f) const {
  const double reach2 = reach * reach;
  // Forward neighbours: offsets after (0, 0, 0) in lexicographic order.
  std::int64_t offsets[13];
  int n_offsets = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        if (dx < 0 || (dx == 0 && (dy < 0 || (dy == 0 && dz <= 0)))) continue;
        offsets[n_offsets++] = (static_cast<std::int64_t>(dx) << (2 * axis_bits)) +
                               (static_cast<std::int64_t>(dy) << axis_bits) + dz;
      }
  const auto cells = static_cast<std::int32_t>(cell_key_.size());
  for (std::int32_t c = 0; c < cells; ++c) {
    const std::int32_t a0 = cell_start_[c], a1 = cell_start_[c + 1];
    for (std::int32_t a = a0; a < a1; ++a)
      for (std::int32_t b = a + 1; b < a1; ++b) {
        const std::int32_t i = order_[a], j = order_[b];
        const double d2 = distance2(centres_[i], centres_[j]);
        if (d2 <= reach2) f(i, j, d2);
      }
    for (int k = 0; k < n_offsets; ++k) {
      const std::int32_t o = find(cell_key_[c] + static_cast<std::uint64_t>(offsets[k]));
      if (o < 0) continue;
      const std::int32_t b0 = cell_start_[o], b1 = cell_start_[o + 1];
      for (std::int32_t a = a0; a < a1; ++a)
        for (std::int32_t b = b0; b < b1; ++b) {
          const std::int32_t i = order_[a], j = order_[b];
          const double d2 = distance2(centres_[i], centres_[j]);
          if (d2 <= reach2) f(i, j, d2);
        }
    }
  }
}

}  // namespace aggregate::detail::analysis
