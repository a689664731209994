#pragma once

// A uniform grid of cubic cells over a set of monomer centres, for contact
// searches that must give exactly the answer of the complete search: every
// centre within a query's reach is visited, whatever the rounding of the
// cell arithmetic, and centres far outside it are skipped.
//
// Cells are hashed into a fixed-capacity open-addressing table; the
// centres of one cell form a chain through `next`. Nothing is allocated:
// a grid is a value of fixed size, sized by the capacity npd, that lives in
// the workspace of a build.
//
// Positions are indexed in an absolute frame, absolute = position + offset,
// so that a cluster that is recentred (every centre shifted by the same
// vector, each coordinate rounded) keeps its grid: the offset takes the
// shift, and `drift` bounds how far the rounding can have carried a centre
// from the cell it was filed under. Queries widen their reach by it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "geometry/point3.h"

namespace aggregate::detail {

struct CellGrid {
  static constexpr int max_table_bits = 18;  // 262144 slots for npd centres
  // Wider than twice the contact distance of equal spheres; spheres of
  // their own radii take it in proportion to the largest radius.
  static constexpr double default_width = 4.5;
  static constexpr std::int64_t cell_limit = std::int64_t{1} << 19;
  static constexpr std::int64_t empty = INT64_MIN;
  // Drift beyond which a recentred cluster is refiled rather than followed.
  static constexpr double drift_limit = 0.2;

  std::array<std::int64_t, std::size_t{1} << max_table_bits> key;
  std::array<std::int32_t, std::size_t{1} << max_table_bits> head;
  std::array<std::int32_t, npd> next;
  std::uint32_t mask = 0;  // table size - 1
  std::int32_t count = 0;  // centres filed
  double ox = 0, oy = 0, oz = 0;  // offset of the absolute frame
  double drift = 0;               // bound on how far filed centres have moved
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // box of the filed absolute centres
  double width = default_width;                 // edge of a cell
  double inverse_width = 1.0 / default_width;
};

// Cell coordinate of an absolute position along one axis; monotone, and
// clamped so that far or huge coordinates share the outermost cells.
inline std::int64_t cell_of(double a, double inverse_width) {
  const double c = std::floor(a * inverse_width);
  if (!(c > -static_cast<double>(CellGrid::cell_limit))) return -CellGrid::cell_limit;
  if (!(c < static_cast<double>(CellGrid::cell_limit))) return CellGrid::cell_limit;
  return static_cast<std::int64_t>(c);
}

inline std::int64_t cell_key(std::int64_t cx, std::int64_t cy, std::int64_t cz) {
  constexpr std::int64_t span = 2 * CellGrid::cell_limit + 1;
  return ((cx + CellGrid::cell_limit) * span + (cy + CellGrid::cell_limit)) * span +
         (cz + CellGrid::cell_limit);
}

inline std::uint32_t cell_hash(std::int64_t key, std::uint32_t mask) {
  auto h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> 40) & mask;
}

// Empties the grid with room for `capacity` centres, offset zero, its
// cells as wide as they were.
void grid_clear(CellGrid& g, std::int32_t capacity);

// Centres are of the working precision Real (float or double); the grid
// itself works in double whatever they are.

// Files centre number i (0-based) at its position in the current frame;
// centres 0..i-1 are the ones filed before it. Centres that are not finite
// are never filed, so no search can choose them. When the table fills, all
// centres are refiled from their current positions in a table twice the
// size, which also clears the drift.
template <class Real>
void grid_insert(CellGrid& g, Centres<Real> points, std::int32_t i);

// Files centres 0..n-1 of points afresh, in cells of edge width.
template <class Real>
void grid_build(CellGrid& g, Centres<Real> points, std::int32_t n,
                double width = CellGrid::default_width);

// Follows a recentring of the filed cluster: every filed centre p was moved
// to fl(p - s), each coordinate rounded to Real, and every coordinate of
// the moved centres lies within `extent` of the origin. Returns false when
// the drift has grown past CellGrid::drift_limit: the caller then refiles
// the cluster (grid_build), so that queries stay narrow.
//
// The offset takes the shift, o' = o + s, so that a centre's absolute
// position p' + o' stays where it was filed, a = p + o, up to the roundings:
//   p' + o' - a = [fl(p - s) - (p - s)] + [o' - (o + s)].
// The first term is the rounding of a Real below extent: at most half a
// unit in its last place, u 2^e with e = ilogb(extent) and u the unit
// roundoff of Real (2^-24 for float, 2^-53 for double). The second is the
// rounding of the double sums of the offset, at most 2^-53 2^f with
// f = ilogb of the offset's largest coordinate; the double sums that form
// p + o at filing and q + o at each query add one each of both kinds. The
// bound grows by four times the two terms, which covers all of them. In
// single precision the first term dwarfs the second for every offset the
// shifts of a cluster of at most npd monomers can build; in double the
// offset, which sums the shifts of a whole growth, can be the larger one.
// Filing afresh (grid_build, or a table that grows) clears the drift.
template <class Real>
bool grid_follow_shift(CellGrid& g, const Point3T<Real>& s, Real extent);

// Visits every filed centre whose cell meets the cube of half-width
// `reach` (widened by the drift) about the point q of the current frame,
// calling visit(i) for each; visit returns false to stop the search.
// Returns false if it was stopped. inverse_width is g.inverse_width, which
// a caller that knows it (equal spheres: the default width) may give as a
// constant.
template <class Real, class Visit>
bool grid_visit(const CellGrid& g, const Point3T<Real>& q, double reach, Visit&& visit,
                double inverse_width) {
  const double r = reach + g.drift;
  const double a[3] = {double{q.x} + g.ox, double{q.y} + g.oy, double{q.z} + g.oz};
  for (int k = 0; k < 3; ++k) {
    if (a[k] + r < g.lo[k] || a[k] - r > g.hi[k]) return true;  // outside the filed box
  }
  const double w = inverse_width;
  const std::int64_t x0 = cell_of(a[0] - r, w), x1 = cell_of(a[0] + r, w);
  const std::int64_t y0 = cell_of(a[1] - r, w), y1 = cell_of(a[1] + r, w);
  const std::int64_t z0 = cell_of(a[2] - r, w), z1 = cell_of(a[2] + r, w);
  for (std::int64_t cx = x0; cx <= x1; ++cx) {
    for (std::int64_t cy = y0; cy <= y1; ++cy) {
      for (std::int64_t cz = z0; cz <= z1; ++cz) {
        const std::int64_t k = cell_key(cx, cy, cz);
        for (std::uint32_t s = cell_hash(k, g.mask);; s = (s + 1) & g.mask) {
          if (g.key[s] == CellGrid::empty) break;
          if (g.key[s] != k) continue;
          for (std::int32_t i = g.head[s]; i >= 0; i = g.next[i]) {
            if (!visit(i)) return false;
          }
          break;
        }
      }
    }
  }
  return true;
}

template <class Real, class Visit>
bool grid_visit(const CellGrid& g, const Point3T<Real>& q, double reach, Visit&& visit) {
  return grid_visit(g, q, reach, visit, g.inverse_width);
}

}  // namespace aggregate::detail
