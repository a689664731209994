#pragma once

// Random sets of monomer centres for the contact-search tests: clusters of
// touching unit spheres grown one monomer at a time, like real aggregates,
// and loose clouds of points, with coordinates of the working precision Real
// (float unless named).

#include <cmath>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "geometry/point3.h"

namespace aggregate::detail {

namespace random_clusters {

// A unit vector of random direction, rounded to Real.
template <class Real = float>
Point3T<Real> random_direction(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  for (;;) {
    const double x = g(rng), y = g(rng), z = g(rng);
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n > 1e-6) {
      return {static_cast<Real>(x / n), static_cast<Real>(y / n), static_cast<Real>(z / n)};
    }
  }
}

// A cluster of n monomers of radius 1: each new monomer is put at contact
// distance 2 from an existing one, in a random direction, and kept only if
// it lies at least 2 (up to rounding) from all others. `pull` chooses the
// monomer to stick to: the one nearest the first monomer among `pull`
// random picks, so 1 gives open, branched clusters and larger values
// compact ones. The cluster is recentred on its centroid in Real.
template <class Real = float>
std::vector<Point3T<Real>> touching_cluster(std::mt19937& rng, int n, int pull = 1) {
  using P = Point3T<Real>;
  std::vector<P> p;
  if (n <= 0) return p;
  // Monomers by cells of width 2, so that an overlap check looks at the
  // 27 cells about the new centre only.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
  auto cell = [](double v) { return static_cast<std::int64_t>(std::floor(v / 2.0)); };
  auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
    return ((x + (1 << 20)) << 42) | ((y + (1 << 20)) << 21) | (z + (1 << 20));
  };
  auto file = [&](const P& c) {
    cells[key(cell(c.x), cell(c.y), cell(c.z))].push_back(p.size());
    p.push_back(c);
  };
  file({0, 0, 0});
  while (static_cast<int>(p.size()) < n) {
    std::uniform_int_distribution<std::size_t> pick(0, p.size() - 1);
    std::size_t base = pick(rng);
    for (int k = 1; k < pull; ++k) {
      const std::size_t other = pick(rng);
      const P& a = p[other];
      const P& b = p[base];
      if (a.x * a.x + a.y * a.y + a.z * a.z < b.x * b.x + b.y * b.y + b.z * b.z) base = other;
    }
    const P d = random_direction<Real>(rng);
    const P c{p[base].x + Real(2) * d.x, p[base].y + Real(2) * d.y, p[base].z + Real(2) * d.z};
    bool free = true;
    const std::int64_t cx = cell(c.x), cy = cell(c.y), cz = cell(c.z);
    for (std::int64_t i = cx - 1; i <= cx + 1 && free; ++i) {
      for (std::int64_t j = cy - 1; j <= cy + 1 && free; ++j) {
        for (std::int64_t k = cz - 1; k <= cz + 1 && free; ++k) {
          const auto it = cells.find(key(i, j, k));
          if (it == cells.end()) continue;
          for (const std::size_t m : it->second) {
            const P& q = p[m];
            const double dx = double{c.x} - q.x, dy = double{c.y} - q.y, dz = double{c.z} - q.z;
            if (dx * dx + dy * dy + dz * dz < 3.9999) {
              free = false;
              break;
            }
          }
        }
      }
    }
    if (free) file(c);
  }
  double sx = 0, sy = 0, sz = 0;
  for (const P& q : p) {
    sx += q.x;
    sy += q.y;
    sz += q.z;
  }
  const auto m = static_cast<double>(p.size());
  const P c{static_cast<Real>(sx / m), static_cast<Real>(sy / m), static_cast<Real>(sz / m)};
  for (P& q : p) q = {q.x - c.x, q.y - c.y, q.z - c.z};
  return p;
}

// n points uniformly in the cube of half-width h about the origin, with no
// regard for overlaps.
template <class Real = float>
std::vector<Point3T<Real>> cloud(std::mt19937& rng, int n, double h) {
  std::uniform_real_distribution<double> u(-h, h);
  std::vector<Point3T<Real>> p(static_cast<std::size_t>(n));
  for (Point3T<Real>& q : p) {
    const double x = u(rng), y = u(rng), z = u(rng);
    q = {static_cast<Real>(x), static_cast<Real>(y), static_cast<Real>(z)};
  }
  return p;
}

}  // namespace random_clusters

}  // namespace aggregate::detail
