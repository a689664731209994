#include "geometry/near_pairs.h"

#include <cmath>

#include "geometry/finmin.h"

namespace {

// The running best pair in the complete search's order: smaller squared
// distance first, then smaller first index, then smaller second index.
struct Best {
  float rmin = 10000.0f;
  std::int32_t i = -1, j = -1;
  void offer(float rij, std::int32_t ii, std::int32_t jj) {
    if (rij < rmin || (rij == rmin && i >= 0 && (ii < i || (ii == i && jj < j)))) {
      rmin = rij;
      i = ii;
      j = jj;
    }
  }
  void report(std::int32_t& ic1, std::int32_t& ic2, float& r12) const {
    if (i >= 0) {
      ic1 = i + 1;
      ic2 = j + 1;
    }
    r12 = static_cast<float>(std::sqrt(static_cast<double>(rmin)));
  }
};

// Whether q lies farther than reach from every centre within `bound` of the
// origin, so that no pair with it can matter. The relative margin covers
// the roundings of the double sums and roots, which at huge coordinates
// dwarf the reach itself.
bool out_of_reach(const Point3& q, double bound, double reach) {
  const double d2 = double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z;
  const double r = bound * (1.0 + 1.0e-12) + reach;
  return d2 > r * r;
}

}  // namespace

double extent(std::span<const Point3> points) {
  double r2 = 0.0;
  for (const Point3& p : points) {
    const double d2 = double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z;
    if (d2 > r2) r2 = d2;
  }
  return std::sqrt(r2);
}

void finmin_capture(const CellGrid& g, std::span<const Point3> first,
                    std::span<const Point3> second, const Point3& shift, std::int32_t& ic1,
                    std::int32_t& ic2, float& r12) {
  Best best;
  const auto n2 = static_cast<std::int32_t>(second.size());
  for (std::int32_t j = 0; j < n2; ++j) {
    const Point3 q = second[j] + shift;
    if (!finite_point(q)) continue;
    grid_visit(g, q, capture_reach, [&](std::int32_t i) {
      best.offer(pair_distance2(first[i], q), i, j);
      return true;
    });
  }
  best.report(ic1, ic2, r12);
}

bool any_pair_within_contact(const CellGrid& g, std::span<const Point3> first,
                             std::span<const Point3> second, const Point3& shift) {
  for (const Point3& p : second) {
    const Point3 q = p + shift;
    if (!finite_point(q)) continue;
    const bool clear = grid_visit(g, q, contact_reach,
                                  [&](std::int32_t i) { return !(pair_distance2(first[i], q) < 4.0f); });
    if (!clear) return true;
  }
  return false;
}

void finmin_capture_all(std::span<const Point3> first, double first_extent,
                        std::span<const Point3> second, const Point3& shift, std::int32_t& ic1,
                        std::int32_t& ic2, float& r12) {
  // A centre of the second set beyond the capture reach of the first set's
  // bounding sphere has no pair that can be captured; the others are paired
  // with every centre of the first set.
  Best best;
  const auto n1 = static_cast<std::int32_t>(first.size());
  const auto n2 = static_cast<std::int32_t>(second.size());
  for (std::int32_t j = 0; j < n2; ++j) {
    const Point3 q = second[j] + shift;
    if (out_of_reach(q, first_extent, capture_reach)) continue;
    for (std::int32_t i = 0; i < n1; ++i) best.offer(pair_distance2(first[i], q), i, j);
  }
  best.report(ic1, ic2, r12);
}

bool any_pair_within_contact_all(std::span<const Point3> first, double first_extent,
                                 std::span<const Point3> second, const Point3& shift) {
  for (const Point3& p : second) {
    const Point3 q = p + shift;
    if (out_of_reach(q, first_extent, contact_reach)) continue;
    for (const Point3& f : first) {
      if (pair_distance2(f, q) < 4.0f) return true;
    }
  }
  return false;
}
