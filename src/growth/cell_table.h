#pragma once

// A hash table from cubic cells to 32-bit values, with open addressing and
// linear probing; it grows by doubling so that at most half its slots are
// in use. The growth models keep the occupied cells of a cluster in it
// (only those take room, however loose the cluster).

#include <cmath>
#include <cstdint>
#include <vector>

namespace aggregate::detail::growth {

// Integer coordinates of a cell, clamped to +-2^20 (cells that far share
// the outermost ones; no model places a monomer there).
struct Cell {
  std::int64_t i, j, k;
};

// The cell that holds coordinate x along one axis, for cells of width
// 1 / inverse_width (the models' widths are powers of two, so that the
// product is exact).
inline std::int64_t cell_coordinate(double x, double inverse_width) {
  constexpr double limit = 1048576.0;  // 2^20
  const double c = std::floor(x * inverse_width);
  if (!(c > -limit)) return -1048576;
  if (!(c < limit - 1.0)) return 1048575;
  return static_cast<std::int64_t>(c);
}

class CellTable {
 public:
  static constexpr std::uint64_t no_key = ~std::uint64_t{0};

  static std::uint64_t key(const Cell& c) {
    constexpr std::int64_t bias = std::int64_t{1} << 20;
    return static_cast<std::uint64_t>(((c.i + bias) << 42) | ((c.j + bias) << 21) | (c.k + bias));
  }

  // The value of the cell, nullptr when the cell is absent.
  const std::int32_t* find(std::uint64_t key) const {
    if (keys_.empty()) return nullptr;
    for (std::uint64_t s = slot(key);; s = (s + 1) & mask_) {
      if (keys_[s] == key) return &values_[s];
      if (keys_[s] == no_key) return nullptr;
    }
  }
  bool contains(std::uint64_t key) const { return find(key) != nullptr; }

  // The value of the cell, inserted with value `fresh` when absent.
  std::int32_t& insert(std::uint64_t key, std::int32_t fresh);

  std::int64_t size() const { return size_; }
  void clear();

 private:
  std::uint64_t slot(std::uint64_t key) const {
    return ((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void grow();

  std::vector<std::uint64_t> keys_;
  std::vector<std::int32_t> values_;
  std::uint64_t mask_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace aggregate::detail::growth
