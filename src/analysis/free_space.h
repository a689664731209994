#pragma once

// Lower bounds of the distance from a point to the nearest sphere surface,
// looked up in a cubic grid: what a walk on spheres needs far from the
// aggregate, where any jump that stays clear of every surface will do.
//
// The grid covers a cube about the aggregate in at most 192 cells a side.
// A cell is occupied when it meets the box of some sphere; the Euclidean
// distance transform (Felzenszwalb and Huttenlocher 2012, Theory Comput.
// 8, 415) gives for every cell the distance D between its centre and the
// nearest occupied cell's centre. A point x of a cell whose centre is p
// then lies at least D - |x - p| - h sqrt(3)/2 from every surface (h the
// cell side; half a diagonal at the occupied end), which is the bound (0
// or less: no bound; and none outside the cube).

#include <cstdint>
#include <vector>

#include "analysis/spheres.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

class FreeSpaceGrid {
 public:
  // The cube [centre - half_width, centre + half_width]^3, cells no
  // smaller than the largest radius; the lines of the transform run on up
  // to `threads` threads (the grid is the same for any number).
  FreeSpaceGrid(const Spheres& spheres, const Vec3& centre, double half_width, int threads);

  double bound(const Vec3& x) const;
  int cells_per_axis() const { return n_; }

 private:
  void mark(const Spheres& spheres, std::vector<float>& f) const;
  void transform(std::vector<float>& f, int threads) const;

  Vec3 low_;
  double h_ = 1;
  int n_ = 1;
  std::vector<float> bound_;
};

}  // namespace aggregate::detail::analysis
