#pragma once

// Overlapping spheres measured exactly where no point lies in three of
// them: the union's volume and surface by pairwise lenses,
//   V = sum of sphere volumes - sum over intersecting pairs of the lens,
//   S = sum of sphere surfaces - sum over intersecting pairs of both caps,
// which is exact as long as no three balls share more than a point (inclusion and
// exclusion stops at pairs); otherwise it is a lower bound of the volume
// (Bonferroni) and the measure says it is not exact.
//
// Lengths in monomer radii, like the centres.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::solvers {

struct Ball {
  analysis::Vec3 c;
  double r = 1;
};

// The volume of the intersection of two balls of radii r1, r2 whose centres
// are d apart: pi (r1 + r2 - d)^2 (d^2 + 2 d (r1 + r2) - 3 (r1 - r2)^2) / (12 d),
// for equal radii a the dimer's pi (4a + d)(2a - d)^2 / 12; 0 when they do
// not intersect, the smaller ball when one holds the other.
double lens_volume(double r1, double r2, double d);

// The area of the sphere of radius r1 that lies inside the ball of radius
// r2 at distance d: the cap 2 pi r1 h with h = (r2 - r1 + d)(r2 + r1 - d) / (2d);
// 0 when they do not intersect, the whole sphere when ball 2 holds it.
double cap_area(double r1, double r2, double d);

// Whether the three balls share more than a point (a part of some volume):
// the smallest over all points p of max_i (|p - c_i|^2 - r_i^2) is below 0. That smallest value is taken at
// one centre, at the point of the radical plane of two on the line of their
// centres, or at the radical centre of the three in their plane, so the
// smallest value at those points is exact.
bool three_balls_meet(const Ball& a, const Ball& b, const Ball& c);

struct Triple {
  std::int32_t i = 0, j = 0, k = 0;
};

struct UnionMeasure {
  double volume = 0;              // of the union (a lower bound when not exact)
  double surface = 0;             // of the union's boundary (exact only when exact)
  double sphere_volume = 0;       // the sum of the balls' volumes
  std::int64_t intersecting_pairs = 0;
  bool exact = true;              // no three balls share a point
  std::optional<Triple> triple;   // the first three found that share a point
};

// The measure of the union of the balls.
UnionMeasure measure_union(std::span<const Ball> balls);

// Every triple of balls that share a point (pairs found by a cell grid).
// Stops after `limit` triples.
std::vector<Triple> meeting_triples(std::span<const Ball> balls, std::size_t limit);

}  // namespace aggregate::detail::solvers
