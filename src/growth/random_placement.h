#pragma once

// Random sequential addition of monomers to the periodic box: a point is
// kept when no monomer kept before lies within 2 of it (nearest images).
// The kept centres are filed in cubic cells of width at least 2 (at most
// 128 along a side), so that a test looks at 27 cells.

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/point3.h"
#include "growth/periodic_box.h"

namespace aggregate::detail::growth {

class RandomPlacement {
 public:
  explicit RandomPlacement(PeriodicBox box);
  // Keeps p (in the box) when it is free; whether it was.
  bool try_add(const Point3D& p);
  std::span<const Point3D> placed() const { return placed_; }

 private:
  std::int64_t cell(double x) const;
  std::int32_t& head(std::int64_t i, std::int64_t j, std::int64_t k);
  bool free(const Point3D& p);

  PeriodicBox box_;
  std::int64_t m_;
  double inverse_width_;
  std::vector<std::int32_t> head_, next_;
  std::vector<Point3D> placed_;
};

}  // namespace aggregate::detail::growth
