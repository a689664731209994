/*
 * Measures a union of balls by summing whole spheres and taking off what each intersecting pair
 * shares. One grid search turns the balls into sorted neighbour lists, which serve both the pair
 * sums and the search for triples that share volume. The triple search works on points of equal
 * power, where the deepest common point of three balls must lie, and its outcome decides whether
 * the pair sums are reported as exact. Nothing is kept between calls.
 */
#include "solvers/balls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/cell_grid.h"

namespace aggregate::detail::solvers {

namespace {

using analysis::Vec3;
constexpr double pi = std::numbers::pi;

double ball_volume(double r) { return 4.0 / 3.0 * pi * r * r * r; }

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 along(const Vec3& a, const Vec3& e, double t) { return {a.x + t * e.x, a.y + t * e.y, a.z + t * e.z}; }

// The power of p with respect to the ball: negative inside, 0 on the sphere.
double power(const Ball& b, const Vec3& p) { return analysis::distance2(p, b.c) - b.r * b.r; }

// Negative only when p lies strictly inside all three balls.
double largest_power(const Ball& a, const Ball& b, const Ball& c, const Vec3& p) {
  return std::max({power(a, p), power(b, p), power(c, p)});
}

// The point of the line through the centres of a and b where both powers
// are equal.
Vec3 radical_point(const Ball& a, const Ball& b) {
  const Vec3 e = minus(b.c, a.c);
  const double d2 = dot(e, e);
  // Concentric balls have no radical plane and would divide by zero. The shared centre stands in,
  // a point three_balls_meet tests anyway.
  if (d2 == 0) return a.c;
  // With radii 2 and 1 at distance 3 the factor is (9 + 4 - 1) / 18 = 2/3, which is 2 from a and 1
  // from b, where both powers are 0.
  return along(a.c, e, (d2 + a.r * a.r - b.r * b.r) / (2 * d2));
}

// The point of the plane of the three centres where the three powers are
// equal, or nothing when the centres lie on a line.
std::optional<Vec3> radical_centre(const Ball& a, const Ball& b, const Ball& c) {
  // p = a + u e + v f; power(b) - power(a) = 0 and power(c) - power(a) = 0
  // are linear in (u, v).
  const Vec3 e = minus(b.c, a.c), f = minus(c.c, a.c);
  const double ee = dot(e, e), ef = dot(e, f), ff = dot(f, f);
  const double det = ee * ff - ef * ef;
  // det is ee ff times the squared sine of the angle between e and f, so the bound is relative and
  // holds at any scale. The negated test also turns away coincident centres, where both sides are
  // 0.
  if (!(det > 1e-14 * ee * ff)) return std::nullopt;
  const double g = 0.5 * (ee + a.r * a.r - b.r * b.r), h = 0.5 * (ff + a.r * a.r - c.r * c.r);
  // Cramer's rule for u ee + v ef = g and u ef + v ff = h.
  const double u = (g * ff - h * ef) / det, v = (h * ee - g * ef) / det;
  return Vec3{a.c.x + u * e.x + v * f.x, a.c.y + u * e.y + v * f.y, a.c.z + u * e.z + v * f.z};
}

// Neighbours of every ball among the balls that intersect it, ascending.
std::vector<std::vector<std::int32_t>> intersecting(std::span<const Ball> balls) {
  std::vector<std::vector<std::int32_t>> next(balls.size());
  if (balls.size() < 2) return next;
  std::vector<Vec3> centres(balls.size());
  double widest = 0;
  for (std::size_t i = 0; i < balls.size(); ++i) {
    centres[i] = balls[i].c;
    widest = std::max(widest, balls[i].r);
  }
  // No two balls intersect beyond twice the widest radius, so this reach misses no pair. The exact
  // test with the pair's own radii follows.
  const analysis::CellGrid grid(centres, 2 * widest);
  grid.for_each_pair(2 * widest, [&](std::int32_t i, std::int32_t j, double d2) {
    const double reach = balls[i].r + balls[j].r;
    // Strict, so balls that merely touch are not neighbours.
    if (d2 < reach * reach) {
      next[i].push_back(j);
      next[j].push_back(i);
    }
  });
  // set_intersection in triples_among needs sorted lists.
  for (auto& n : next) std::sort(n.begin(), n.end());
  return next;
}

}  // namespace

double lens_volume(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0;
  // Equal radii at d = 0 also end here, so the division below has d > 0. Two unit balls at d = 1
  // get past it and give 5 pi / 12.
  if (d <= std::abs(r1 - r2)) return ball_volume(std::min(r1, r2));
  const double s = r1 + r2 - d, t = r1 - r2;
  return pi * s * s * (d * d + 2 * d * (r1 + r2) - 3 * t * t) / (12 * d);
}

double cap_area(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0;
  if (d <= r2 - r1) return 4 * pi * r1 * r1;  // ball 2 holds sphere 1
  if (d <= r1 - r2) return 0;                 // sphere 1 goes round ball 2
  // Two unit balls at d = 1 give h = 1/2 and a cap of pi.
  const double h = (r2 - r1 + d) * (r2 + r1 - d) / (2 * d);
  return 2 * pi * r1 * h;
}

bool three_balls_meet(const Ball& a, const Ball& b, const Ball& c) {
  double least = std::min({largest_power(a, b, c, a.c), largest_power(a, b, c, b.c),
                           largest_power(a, b, c, c.c)});
  // Every candidate is a real point, so testing more of them can lower the result but never report
  // a meeting that is not there.
  least = std::min({least, largest_power(a, b, c, radical_point(a, b)),
                    largest_power(a, b, c, radical_point(b, c)),
                    largest_power(a, b, c, radical_point(a, c))});
  // Unit balls on an equilateral triangle of side s have power s^2 / 3 - 1 here: 0.20 at s = 1.9,
  // so they do not meet although each pair intersects, and -0.04 at s = 1.7, so they do.
  if (const auto p = radical_centre(a, b, c)) least = std::min(least, largest_power(a, b, c, *p));
  return least < 0;
}

namespace {

using Neighbours = std::vector<std::vector<std::int32_t>>;

std::vector<Triple> triples_among(std::span<const Ball> balls, const Neighbours& next,
                                  std::size_t limit) {
  std::vector<Triple> found;
  std::vector<std::int32_t> common;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(balls.size()); ++i)
    for (std::int32_t j : next[i]) {
      // Each pair stands in both lists. Asking for i < j, and below for j < k, takes every triple
      // once.
      if (j <= i) continue;
      common.clear();
      // Balls that share volume also intersect pairwise, so only common neighbours of i and j need
      // the costlier test.
      std::set_intersection(next[i].begin(), next[i].end(), next[j].begin(), next[j].end(),
                            std::back_inserter(common));
      for (std::int32_t k : common) {
        if (k <= j || !three_balls_meet(balls[i], balls[j], balls[k])) continue;
        found.push_back({i, j, k});
        if (found.size() >= limit) return found;
      }
    }
  return found;
}

}  // namespace

std::vector<Triple> meeting_triples(std::span<const Ball> balls, std::size_t limit) {
  return triples_among(balls, intersecting(balls), limit);
}

UnionMeasure measure_union(std::span<const Ball> balls) {
  UnionMeasure m;
  double lenses = 0, caps = 0, surfaces = 0;
  for (const Ball& b : balls) {
    m.sphere_volume += ball_volume(b.r);
    surfaces += 4 * pi * b.r * b.r;
  }
  // Built once and used for the pair sums and the triples alike.
  const auto next = intersecting(balls);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(balls.size()); ++i)
    for (std::int32_t j : next[i]) {
      if (j <= i) continue;
      const double d = std::sqrt(analysis::distance2(balls[i].c, balls[j].c));
      lenses += lens_volume(balls[i].r, balls[j].r, d);
      // cap_area covers only its first sphere, so both orders are needed. Two unit balls at d = 1
      // lose 2 pi of their 8 pi.
      caps += cap_area(balls[i].r, balls[j].r, d) + cap_area(balls[j].r, balls[i].r, d);
      ++m.intersecting_pairs;
    }
  // One triple is enough to settle exactness, so the search stops there.
  const auto triples = triples_among(balls, next, 1);
  m.exact = triples.empty();
  if (!m.exact) m.triple = triples.front();
  m.volume = m.sphere_volume - lenses;
  m.surface = surfaces - caps;
  return m;
}

}  // namespace aggregate::detail::solvers
