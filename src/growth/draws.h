#pragma once

// Random numbers of the growth models, from the generator of the tunable
// engine (ran3). A uniform number takes the next table entry that a draw
// would keep, at its full resolution (entries are integers below 10^9)
// instead of rounded to a float; directions and points of a disk are made
// by rejection, with no trigonometric function, so that every result is a
// rounding of + - * / and sqrt and the same on every IEEE machine.

#include <cstdint>

#include "geometry/point3.h"
#include "growth/vectors.h"
#include "random/ran3.h"

namespace aggregate::detail::growth {

// A generator seeded from the magnitude of seed, as the tunable engine's.
inline Ran3State seeded(std::int32_t seed) {
  Ran3State g;
  std::int32_t idum = seed > 0 ? -seed : seed;
  ran3_detail::seed(g, idum);
  return g;
}

// Uniform in (0, 1): one of 999999962 equally spaced values, none 0 or 1.
inline double uniform(Ran3State& g) {
  using namespace ran3_detail;
  constexpr double count = static_cast<double>(kept_high - kept_low) + 1.0;
  for (;;) {
    const std::int32_t mj = next_entry(g);
    if (kept(mj)) return (static_cast<double>(mj - kept_low) + 0.5) / count;
  }
}

// Uniform in (-1, 1).
inline double symmetric(Ran3State& g) { return 2.0 * uniform(g) - 1.0; }

// A point uniform in the unit disk, by rejection from its square.
struct DiskPoint {
  double a, b;
};
inline DiskPoint disk_point(Ran3State& g) {
  for (;;) {
    const double a = symmetric(g), b = symmetric(g);
    if (a * a + b * b < 1.0) return {a, b};
  }
}

// A direction uniform on the sphere (Marsaglia 1972): a point (a, b) of
// the unit disk, s = a^2 + b^2, gives (2a sqrt(1 - s), 2b sqrt(1 - s), 1 - 2s).
inline Point3D unit_vector(Ran3State& g) {
  for (;;) {
    const DiskPoint p = disk_point(g);
    const double s = p.a * p.a + p.b * p.b;
    if (s == 0.0) continue;
    const double f = 2.0 * std::sqrt(1.0 - s);
    return {p.a * f, p.b * f, 1.0 - 2.0 * s};
  }
}

}  // namespace aggregate::detail::growth
