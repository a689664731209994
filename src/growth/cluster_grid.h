#pragma once

// Which clusters of the periodic box may lie near a point: the box is cut
// into M^3 cubic cells of width W = side / M, and every cluster is listed in
// each cell that its filed box meets, the cube of half-width radius + skin
// about the centre it was filed at. While the cluster's centre stays within
// skin of that one, its monomers stay inside the filed box, and it need not
// be filed again.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/point3.h"

namespace aggregate::detail::growth {

class ClusterGrid {
 public:
  ClusterGrid(double side, std::int64_t cells_per_side, std::int32_t clusters);

  double width() const { return width_; }
  // Files cluster `id` (afresh) about `centre`, in the box, with the
  // half-width radius + skin.
  void file(std::int32_t id, const Point3D& centre, double half_width);
  void unfile(std::int32_t id);
  const Point3D& filed_centre(std::int32_t id) const {
    return filings_[static_cast<std::size_t>(id)].centre;
  }

  // Calls visit(id) once for every cluster whose filed box meets the cube
  // of half-width `reach` about `centre` (in the box), in some image.
  template <class Visit>
  void visit(const Point3D& centre, double reach, Visit&& visit);

 private:
  struct Range {
    std::int64_t first[3];  // first cell along each axis (may lie outside 0..M-1)
    std::int64_t count[3];  // cells along each axis, at most M
  };
  struct Filing {
    Range range;
    Point3D centre;
    bool filed = false;
  };
  Range range_about(const Point3D& centre, double half_width) const;
  std::vector<std::int32_t>& cell(std::int64_t i, std::int64_t j, std::int64_t k);
  template <class Each>
  void each_cell(const Range& r, Each&& each);

  std::int64_t m_;
  double width_;
  std::vector<std::vector<std::int32_t>> cells_;
  std::vector<Filing> filings_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t visit_count_ = 0;
};

template <class Each>
void ClusterGrid::each_cell(const Range& r, Each&& each) {
  for (std::int64_t a = 0; a < r.count[0]; ++a) {
    for (std::int64_t b = 0; b < r.count[1]; ++b) {
      for (std::int64_t c = 0; c < r.count[2]; ++c) {
        each(cell(r.first[0] + a, r.first[1] + b, r.first[2] + c));
      }
    }
  }
}

template <class Visit>
void ClusterGrid::visit(const Point3D& centre, double reach, Visit&& visit) {
  if (++visit_count_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    visit_count_ = 1;
  }
  each_cell(range_about(centre, reach), [&](const std::vector<std::int32_t>& ids) {
    for (const std::int32_t id : ids) {
      std::uint32_t& s = seen_[static_cast<std::size_t>(id)];
      if (s == visit_count_) continue;
      s = visit_count_;
      visit(id);
    }
  });
}

}  // namespace aggregate::detail::growth
