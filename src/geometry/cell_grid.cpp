/*
 * Files centres into the hashed cells that grid_visit searches, and keeps the box and drift bound
 * it relies on. grid_build starts afresh and files a whole set; grid_insert adds one more and
 * refiles the set when the table gets too full; both end in file_centre. grid_follow_shift leaves
 * the entries alone and moves the frame's offset instead.
 */
#include "geometry/cell_grid.h"

#include <limits>

namespace aggregate::detail {

namespace {

// Takes the absolute position, offset included. A centre must not be filed twice without a clear:
// next[i] could then point to i itself and a visit would not end.
void file_centre(CellGrid& g, const double a[3], std::int32_t i) {
  const double w = g.inverse_width;
  const std::int64_t k = cell_key(cell_of(a[0], w), cell_of(a[1], w), cell_of(a[2], w));
  std::uint32_t s = cell_hash(k, g.mask);
  while (g.key[s] != CellGrid::empty && g.key[s] != k) s = (s + 1) & g.mask;
  if (g.key[s] == CellGrid::empty) {
    g.key[s] = k;
    // grid_clear resets the keys but not the heads, so a newly taken slot may still hold an old
    // chain.
    g.head[s] = -1;
  }
  g.next[i] = g.head[s];
  g.head[s] = i;
  for (int d = 0; d < 3; ++d) {
    g.lo[d] = std::min(g.lo[d], a[d]);
    g.hi[d] = std::max(g.hi[d], a[d]);
  }
  ++g.count;
}

std::uint32_t table_mask_for(std::int32_t capacity) {
  // At most half the slots in use keeps the probe chains short.
  int bits = 6;
  // For 100 centres the loop stops at 256 slots, the first power of two not below 200.
  while (bits < CellGrid::max_table_bits && (std::int64_t{1} << bits) < 2 * std::int64_t{capacity}) {
    ++bits;
  }
  return (std::uint32_t{1} << bits) - 1;
}

}  // namespace

void grid_clear(CellGrid& g, std::int32_t capacity) {
  g.mask = table_mask_for(capacity);
  std::fill_n(g.key.begin(), g.mask + 1, CellGrid::empty);
  g.count = 0;
  g.ox = g.oy = g.oz = 0.0;
  g.drift = 0.0;
  for (int d = 0; d < 3; ++d) {
    g.lo[d] = INFINITY;
    g.hi[d] = -INFINITY;
  }
}

template <class Real>
void grid_insert(CellGrid& g, Centres<Real> points, std::int32_t i) {
  const Point3T<Real>& p = points[i];
  if (!finite_point(p)) return;
  // count is at least the number of slots taken, as centres can share a cell. The 33rd centre in
  // 64 slots gives 66 > 64, and clearing for 66 centres then picks 256 slots.
  if (2 * std::int64_t{g.count + 1} > std::int64_t{g.mask} + 1 &&
      g.mask + 1 < (std::uint32_t{1} << CellGrid::max_table_bits)) {
    // Refile everything in a table twice the size, in the same frame.
    const double ox = g.ox, oy = g.oy, oz = g.oz;
    const std::int32_t n = i;
    grid_clear(g, 2 * (g.count + 1));
    g.ox = ox;
    g.oy = oy;
    g.oz = oz;
    for (std::int32_t j = 0; j < n; ++j) {
      if (!finite_point(points[j])) continue;
      const double a[3] = {double{points[j].x} + ox, double{points[j].y} + oy,
                           double{points[j].z} + oz};
      file_centre(g, a, j);
    }
  }
  const double a[3] = {double{p.x} + g.ox, double{p.y} + g.oy, double{p.z} + g.oz};
  file_centre(g, a, i);
}

template <class Real>
void grid_build(CellGrid& g, Centres<Real> points, std::int32_t n, double width) {
  g.width = width;
  g.inverse_width = 1.0 / width;
  grid_clear(g, n);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!finite_point(points[i])) continue;
    const double a[3] = {points[i].x + 0.0, points[i].y + 0.0, points[i].z + 0.0};
    file_centre(g, a, i);
  }
}

template <class Real>
bool grid_follow_shift(CellGrid& g, const Point3T<Real>& s, Real extent) {
  g.ox += s.x;
  g.oy += s.y;
  g.oz += s.z;
  constexpr int digits = std::numeric_limits<Real>::digits;  // 24 or 53: u = 2^-digits
  const double largest = std::max({std::fabs(g.ox), std::fabs(g.oy), std::fabs(g.oz)});
  // This adds 4 u 2^e: for float and an extent of 100, e = 6 and the step is 2^-16, about
  // 0.000015.
  g.drift += std::ldexp(1.0, std::ilogb(extent) + 2 - digits);
  if (largest > 0.0) g.drift += std::ldexp(1.0, std::ilogb(largest) + 2 - 53);
  // The offset has already taken the shift even when this is false.
  return g.drift <= CellGrid::drift_limit;
}

#define AGGREGATE_CELL_GRID(Real)                                                   \
  template void grid_insert<Real>(CellGrid&, Centres<Real>, std::int32_t);          \
  template void grid_build<Real>(CellGrid&, Centres<Real>, std::int32_t, double);   \
  template bool grid_follow_shift<Real>(CellGrid&, const Point3T<Real>&, Real);
AGGREGATE_CELL_GRID(float)
AGGREGATE_CELL_GRID(double)
#undef AGGREGATE_CELL_GRID

}  // namespace aggregate::detail
