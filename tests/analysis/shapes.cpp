/*
 * Builds two centre sets arithmetically on even coordinates and copies the third from the
 * library's builder, order and position unchanged.
 */
#include "shapes.h"

#include <cmath>

#include "aggregate/aggregate.h"

namespace aggregate::detail::analysis::test {

std::vector<Vec3> chain(int n) {
  std::vector<Vec3> c;
  // Starts at the origin, so the centroid is at x = n - 1.
  for (int i = 0; i < n; ++i) c.push_back({2.0 * i, 0, 0});
  return c;
}

std::vector<Vec3> lattice_ball(double r) {
  std::vector<Vec3> c;
  // Truncation loses no centre: r = 5 gives m = 2, and index 3 would lie at 6.
  const int m = static_cast<int>(r / 2);
  for (int i = -m; i <= m; ++i)
    for (int j = -m; j <= m; ++j)
      for (int k = -m; k <= m; ++k)
        if (4.0 * (i * i + j * j + k * k) <= r * r) c.push_back({2.0 * i, 2.0 * j, 2.0 * k});
  return c;
}

std::vector<Vec3> aggregate_of(std::int32_t n, std::int32_t seed) {
  aggregate::Settings s;
  s.npart = n;
  s.kf = 4.46f;
  s.df = 1.78f;
  s.seed = seed;
  std::vector<Vec3> c;
  for (const aggregate::Point& p : aggregate::build(s).points) c.push_back({p.x, p.y, p.z});
  return c;
}

}  // namespace aggregate::detail::analysis::test
