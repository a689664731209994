/*
 * Measures a set of monomer centres in double and evaluates the law they are compared with. Three
 * passes give the centroid, the radius of gyration and the extent, in that order, since each needs
 * the one before or the centroid. The extent then sets the contact tolerance for a loop over every
 * pair, which joins touching monomers into groups.
 */
#include "aggregate_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace aggregate::detail {

namespace aggregate_checks {

namespace {

// Root of i's group; each step also points i at its grandparent, which shortens later walks.
int find(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

Shape shape_of(std::span<const Point3> p, double base_tolerance) {
  Shape s;
  const auto n = static_cast<int>(p.size());
  if (n == 0) return s;
  for (const Point3& q : p) {
    s.cx += q.x;
    s.cy += q.y;
    s.cz += q.z;
  }
  s.cx /= n;
  s.cy /= n;
  s.cz /= n;
  for (const Point3& q : p) {
    s.rg += (q.x - s.cx) * (q.x - s.cx) + (q.y - s.cy) * (q.y - s.cy) + (q.z - s.cz) * (q.z - s.cz);
  }
  s.rg = std::sqrt(s.rg / n);
  for (const Point3& q : p) {
    s.extent = std::max(s.extent, std::hypot(q.x - s.cx, q.y - s.cy, q.z - s.cz));
  }
  // At extent 1000 the added term is 2e6 / 2^24, about 0.12.
  const double contact_tolerance = base_tolerance + 2.0 * s.extent * s.extent * std::ldexp(1.0, -24);

  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  int groups = n;
  // Stays infinite for a single monomer, which has no pair.
  s.min_distance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double dx = double(p[i].x) - p[j].x, dy = double(p[i].y) - p[j].y,
                   dz = double(p[i].z) - p[j].z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A coordinate that is not a number makes every check fail.
      if (!(d >= s.min_distance)) s.min_distance = std::isnan(d) ? -1.0 : d;
      if (std::fabs(d - 2.0) <= contact_tolerance) {
        const int a = find(parent, i), b = find(parent, j);
        if (a != b) {
          parent[a] = b;
          --groups;
        }
      }
    }
  }
  // A single monomer counts as connected; an empty set returned earlier with false.
  s.contacts_connected = groups == 1;
  return s;
}

double law_rg(std::int32_t n, double kf, double df) { return 2.0 * std::pow(n / kf, 1.0 / df); }

}  // namespace aggregate_checks

}  // namespace aggregate::detail
