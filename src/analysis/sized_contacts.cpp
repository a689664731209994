/*
 * Measures the contacts of spheres of unequal radii in one pass over the pairs of a cell grid, and
 * separately the mass-weighted radius of gyration. The pass updates the nearest gaps, the pair
 * counts and a union-find forest together; the errors per monomer are summed up only afterwards,
 * when each nearest gap is final.
 */
#include "analysis/sized_contacts.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/cell_grid.h"

namespace aggregate::detail::analysis {

namespace {

std::int32_t root(std::vector<std::int32_t>& parent, std::int32_t i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    auto& p = parent[static_cast<std::size_t>(i)];
    p = parent[static_cast<std::size_t>(p)];
    i = p;
  }
  return i;
}

}  // namespace

SizedContacts sized_contacts(std::span<const Vec3> centres, std::span<const double> radii,
                             double tol) {
  SizedContacts c;
  c.n = static_cast<std::int64_t>(centres.size());
  if (centres.empty()) return c;
  const double largest = *std::max_element(radii.begin(), radii.end());
  // A pair within tol of contact, or nearer, lies within 2 largest + tol.
  const double reach = 2.0 * largest + std::max(tol, 0.0);
  const CellGrid grid(centres, reach);
  // A monomer that no pair reaches keeps infinity, which makes worst_contact infinite and counts
  // as off contact below.
  std::vector<double> nearest(centres.size(), INFINITY);  // by gap, signed
  std::vector<std::int32_t> parent(centres.size());
  std::iota(parent.begin(), parent.end(), 0);
  c.pieces = c.n;
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
    // Radii 1 and 1.5 at distance 2.4 give g = -0.1; with tol = 0.01 the pair counts both as
    // overlapping and as a contact.
    const double g = std::sqrt(d2) - (radii[ui] + radii[uj]);
    if (g < nearest[ui]) nearest[ui] = g;
    if (g < nearest[uj]) nearest[uj] = g;
    c.min_gap = std::min(c.min_gap, g);
    if (g < -tol) ++c.overlapping_pairs;
    if (g <= tol) {
      ++c.contact_pairs;
      const std::int32_t a = root(parent, i), b = root(parent, j);
      if (a != b) {
        parent[static_cast<std::size_t>(a)] = b;
        // Pieces start at n and drop by one only when two different roots merge, so contacts that
        // close a loop do not count.
        --c.pieces;
      }
    }
  });
  for (const double g : nearest) {
    const double e = std::fabs(g);
    c.worst_contact = std::max(c.worst_contact, e);
    if (!(e <= tol)) ++c.off_contact;
  }
  return c;
}

// The factor 4 pi / 3 and the density cancel, so a^3 serves as mass. Radii 1 and 2 at distance 3
// have masses 1 and 8, the centre 8/3 from the small sphere, and Rg = sqrt(8 / 9) = 0.943.
double mass_weighted_rg(std::span<const Vec3> centres, std::span<const double> radii) {
  double mass = 0.0;
  Vec3 sum;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const double m = radii[i] * radii[i] * radii[i];
    mass += m;
    sum.x += m * centres[i].x;
    sum.y += m * centres[i].y;
    sum.z += m * centres[i].z;
  }
  if (!(mass > 0.0)) return 0.0;
  const Vec3 c{sum.x / mass, sum.y / mass, sum.z / mass};
  double s = 0.0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    s += radii[i] * radii[i] * radii[i] * distance2(centres[i], c);
  }
  return std::sqrt(s / mass);
}

}  // namespace aggregate::detail::analysis
