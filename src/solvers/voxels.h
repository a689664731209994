#pragma once

// Dipole targets: the monomers (and their coat) on a cubic lattice of n
// sites per monomer diameter, spacing d = 2a/n; site (I, J, K) sits at
// (I d, J d, K d) in the aggregate's own coordinates.
//
// Which material a site belongs to, tested at the site:
//   inside (|p - c|^2 <= r^2, summed x, y, z, in lattice units) two or more
//   monomers: a neck, monomer material unless necks are a material of
//   their own;
//   inside one monomer: monomer material (1);
//   inside no monomer but inside a coat (a shell or the enclosing sphere):
//   coat material (2);
//   otherwise no dipole.
// So the coat never overrides a monomer, and a neck is always monomer or
// neck material. Materials are numbered from 1: monomer 1, coat 2 when
// there is a coat, neck next when it has its own.
//
// The lattice is swept slab by slab along z: only the balls that reach a
// slab are looked at, each as chords of its rows, so memory is that of one
// slab's chords and the runs of one slab, whatever the size of the box
// (a loose aggregate's box is mostly empty). The runs come in order of K,
// then J, then I.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "solvers/balls.h"

namespace aggregate::detail::solvers {

struct Materials {
  bool coat = false;
  bool neck_own = false;  // necks as a material of their own
  int count() const { return 1 + int(coat) + int(neck_own); }
  int neck() const { return neck_own ? 2 + int(coat) : 1; }
};

// Sites ix0..ix1 (inclusive) of row (iy, iz), all of one material.
struct Run {
  std::int32_t iz = 0, iy = 0, ix0 = 0, ix1 = 0;
  std::int32_t material = 1;
  bool neck = false;  // inside two or more monomers
};

struct DipoleCounts {
  std::int64_t total = 0;
  std::vector<std::int64_t> by_material;   // [m - 1]
  std::int64_t in_necks = 0;               // sites inside two or more monomers
  std::array<std::int32_t, 3> low{}, high{};  // the box of the sites, x y z
};

class Voxels {
 public:
  // Throws std::invalid_argument when a site index would leave the range
  // of a 32-bit integer, or per_diameter is below 1.
  Voxels(std::span<const Ball> monomers, std::span<const Ball> coats, int per_diameter, Materials materials);

  // The dipole spacing in monomer radii, 2/n.
  double spacing() const { return 2.0 / per_diameter_; }

  // Calls `slab` with the runs of each slab that holds sites, in order.
  void sweep(const std::function<void(std::span<const Run>)>& slab) const;

  DipoleCounts count() const;

 private:
  struct Scaled {
    double x, y, z, r2;
    std::int64_t zlo, zhi;
    bool coat;
  };
  struct Chord {
    std::int32_t iy, lo, hi;
    bool coat;
  };
  void chords_of(const Scaled& b, std::int64_t k, std::vector<Chord>& out) const;
  void runs_of(std::int32_t k, std::vector<Chord>& chords, std::vector<Run>& out) const;

  std::vector<Scaled> balls_;  // by zlo
  int per_diameter_;
  Materials materials_;
};

}  // namespace aggregate::detail::solvers
