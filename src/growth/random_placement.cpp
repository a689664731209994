/*
 * Tests candidate points against the monomers already kept and files each accepted one in a
 * periodic grid of cells. A cell holds the index of its newest monomer in head_, and next_ links
 * each monomer to the one filed before it, with -1 ending the chain. Points must already lie in
 * the box, as cell() does not wrap them.
 */
#include "growth/random_placement.h"

#include <algorithm>

#include "growth/vectors.h"

namespace aggregate::detail::growth {

// Width of at least 2 lets neighbouring cells suffice: a side of 161.2 gives 80 cells of 2.015,
// while a side of 500 is cut from 250 cells to 128.
RandomPlacement::RandomPlacement(PeriodicBox box)
    : box_(box),
      m_(std::clamp<std::int64_t>(static_cast<std::int64_t>(box.side / 2.0), 1, 128)),
      inverse_width_(static_cast<double>(m_) / box.side),
      head_(static_cast<std::size_t>(m_ * m_ * m_), -1) {}

std::int64_t RandomPlacement::cell(double x) const {
  // Rounding can lift a coordinate just below the side to m_, hence the cap.
  return std::min<std::int64_t>(static_cast<std::int64_t>(x * inverse_width_), m_ - 1);
}

std::int32_t& RandomPlacement::head(std::int64_t i, std::int64_t j, std::int64_t k) {
  // The remainder of a negative number is negative in C++, so m_ is added: -1 becomes m_ - 1.
  const auto w = [&](std::int64_t c) { return ((c % m_) + m_) % m_; };
  return head_[static_cast<std::size_t>((w(i) * m_ + w(j)) * m_ + w(k))];
}

bool RandomPlacement::free(const Point3D& p) {
  // With fewer than 3 cells along a side, every cell is a neighbour: all
  // are looked at, once each.
  const std::int64_t ci = cell(p.x), cj = cell(p.y), ck = cell(p.z);
  const std::int64_t low = m_ < 3 ? 0 : -1, high = m_ < 3 ? m_ - 1 : 1;
  for (std::int64_t i = low; i <= high; ++i) {
    for (std::int64_t j = low; j <= high; ++j) {
      for (std::int64_t k = low; k <= high; ++k) {
        const std::int32_t first = m_ < 3 ? head(i, j, k) : head(ci + i, cj + j, ck + k);
        for (std::int32_t q = first; q >= 0; q = next_[static_cast<std::size_t>(q)]) {
          if (norm2(box_.nearest(placed_[static_cast<std::size_t>(q)] - p)) < 4.0) return false;
        }
      }
    }
  }
  return true;
}

bool RandomPlacement::try_add(const Point3D& p) {
  if (!free(p)) return false;
  std::int32_t& h = head(cell(p.x), cell(p.y), cell(p.z));
  // The old head must be saved before it is overwritten. next_ and placed_ grow together, so one
  // index serves both.
  next_.push_back(h);
  h = static_cast<std::int32_t>(placed_.size());
  placed_.push_back(p);
  return true;
}

}  // namespace aggregate::detail::growth
