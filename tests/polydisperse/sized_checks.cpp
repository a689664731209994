/*
 * Measures every pair of spheres directly in a double loop, at a cost that grows with the square
 * of their number. One pass over the pairs yields both the gap counts and the connected pieces,
 * joined by union-find; a second pass judges each monomer by its smallest gap. The radius of
 * gyration helpers are independent of it.
 */
#include "sized_checks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace polydisperse_test {

namespace {

// Ends at the index that is its own parent; joins link only distinct roots, so no cycle can form.
int root(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)];
  return i;
}

}  // namespace

AllPairs all_pairs(const std::vector<aggregate::PointD>& p, const std::vector<double>& a,
                   double tol) {
  AllPairs r;
  const int n = static_cast<int>(p.size());
  std::vector<double> nearest(p.size(), 1e300);
  std::vector<int> parent(p.size());
  std::iota(parent.begin(), parent.end(), 0);
  r.pieces = n;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
      const double dx = p[ui].x - p[uj].x, dy = p[ui].y - p[uj].y, dz = p[ui].z - p[uj].z;
      const double g = std::sqrt(dx * dx + dy * dy + dz * dz) - (a[ui] + a[uj]);
      // The signed minimum lets an overlap hide a touching neighbour: gaps 0 and -0.25 leave
      // -0.25, off contact but not loose.
      nearest[ui] = std::min(nearest[ui], g);
      nearest[uj] = std::min(nearest[uj], g);
      r.min_gap = std::min(r.min_gap, g);
      if (g < -tol) ++r.overlaps;
      if (std::fabs(g) > tol && std::fabs(g) < 1e-3) ++r.near_misses;
      if (g <= tol) {
        const int x = root(parent, i), y = root(parent, j);
        // Three mutually touching spheres lower pieces from 3 to 1, since their third contact
        // finds equal roots.
        if (x != y) {
          parent[static_cast<std::size_t>(x)] = y;
          --r.pieces;
        }
      }
    }
  }
  // A lone monomer keeps 1e300, so it counts as off contact and loose.
  for (const double g : nearest) {
    r.worst_contact = std::max(r.worst_contact, std::fabs(g));
    if (!(std::fabs(g) <= tol)) ++r.off_contact;
    if (!(g <= tol)) ++r.loose;
  }
  return r;
}

double mass_weighted_rg(const std::vector<aggregate::PointD>& p, const std::vector<double>& a) {
  double m = 0, cx = 0, cy = 0, cz = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The common factor of the sphere volume cancels in the divisions by m.
    const double w = a[i] * a[i] * a[i];
    m += w;
    cx += w * p[i].x;
    cy += w * p[i].y;
    cz += w * p[i].z;
  }
  cx /= m;
  cy /= m;
  cz /= m;
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double w = a[i] * a[i] * a[i];
    s += w * ((p[i].x - cx) * (p[i].x - cx) + (p[i].y - cy) * (p[i].y - cy) +
              (p[i].z - cz) * (p[i].z - cz));
  }
  return std::sqrt(s / m);
}

double law_rg(std::int64_t n, double kf, double df) {
  return 2.0 * std::pow(static_cast<double>(n) / kf, 1.0 / df);
}

}  // namespace polydisperse_test
