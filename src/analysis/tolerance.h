#pragma once

// The contact tolerances of the quality record, derived from the rounding
// that the coordinates of an aggregate went through.
//
// Two monomers touch at centre distance 2 (monomer radii). A build in
// floating point places them 2 apart only to within the rounding of its
// arithmetic, and the coordinate file adds the rounding of its decimals.
// Both grow with the size of the coordinates, not with the number of
// monomers: the spacing s(X) of the numbers at the aggregate's largest
// coordinate magnitude X sets the scale. With u the unit roundoff of the
// build's arithmetic (2^-24 for floats, 2^-53 for doubles; s(X) is 2u X
// for X a power of two), q the half unit of the file's last decimal (two
// coordinates rounded by q each put a distance off by up to 2 sqrt(3) q)
// and a the distance by which the build lets a new monomer come closer
// than contact (its overlap bound: 2.5e-4 in floats, 1e-6 in doubles):
//
//   connect      = 2 (100 s(X) + a + 2 sqrt(3) q)
//   coordination = 2 ( 10 s(X) + a + 2 sqrt(3) q)
//   loose        = max(connect, min(0.5, 2 sqrt(2u) X))
//
// The factors are measured (docs/record.md, "Tolerances from rounding"),
// on 5,393 aggregates of both modes and precisions, Df 1.5 to 2.5, N 500
// to 80000: the widest bond of a cluster-cluster aggregate in the
// reference precision is within 0.47 of connect in 99 % of them (a
// margin of 2.1) and beyond connect in 15 of 4,228 (0.35 %); refined ones
// stay within 0.28 of it (their bonds are the file's six decimals). The
// 99.9th percentile of the bonds of every cluster-cluster aggregate (both
// precisions) and of every refined one lies within coordination (at most
// 0.79 of it); those of reference particle-cluster aggregates beyond a few
// thousand monomers do not, and their coordination falls below 2 by the
// contacts that rounding opened. No gap left by
// rounding exceeded 0.76 of loose, the envelope 2 sqrt(2u) X: sqrt(2u) is
// the error of an angle taken from the arccosine of a rounded cosine near
// +-1, at an arm of X (the turns of cluster-cluster merges, and the
// contact circle of monomer sticking, whose squares of distances from the
// centre round as u X^2).
//
// A pair whose distance lies within 2 +- connect of contact touches for
// the pieces and the overlaps; contacts are counted per monomer (the
// coordination) within 2 + coordination, a tight tolerance that counts
// neither near misses nor a build's worst roundings; an aggregate that is
// one piece only at a tolerance between connect and loose has gaps that
// rounding left (the verdict loose_contacts): in the reference precision above a few thousand
// particle-cluster monomers, and for about one cluster-cluster aggregate
// in a hundred, whose merge turned about a nearly straight angle. A
// refined build of the same law keeps them within its own connect.

#include <span>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

// The arithmetic the coordinates were built in.
enum class Arithmetic {
  float32,  // the reference precision (the console program's)
  float64,  // the refined precision
};

struct ContactTolerances {
  double connect = 1e-3;       // pieces and overlaps
  double coordination = 1e-3;  // contacts per monomer
  double loose = 1e-3;         // up to here a gap is the build's rounding
};

// One tolerance for all three (a tolerance given by hand).
ContactTolerances uniform_tolerances(double tol);

// Half a unit of the sixth decimal: the rounding of the console program's
// coordinate files (and of the refined ones, written the same way).
inline constexpr double six_decimals = 5e-7;

// The factors of the derivation above.
struct RoundingGrowth {
  double unit_roundoff;        // u
  double allowance;            // a, in monomer radii
};
RoundingGrowth rounding_growth(Arithmetic a);

inline constexpr double tolerance_margin = 2.0;
inline constexpr double connect_spacings = 100.0;
inline constexpr double coordination_spacings = 10.0;
inline constexpr double loose_ceiling = 0.5;  // no gap wider is rounding

// Largest magnitude of a coordinate (0 for no centre); centres finite.
double largest_coordinate(std::span<const Vec3> centres);

// Spacing of the numbers of arithmetic a at magnitude x: the distance from
// |x| to the next larger number (that of 1 for |x| below 1).
double number_spacing(Arithmetic a, double x);

// The tolerances for an aggregate whose largest coordinate magnitude is
// `extent`, built in `a` and read from a file rounded to `file_quantum`
// (0 for coordinates taken from memory).
ContactTolerances derived_tolerances(Arithmetic a, double extent, double file_quantum = six_decimals);

// The same for the centres themselves.
ContactTolerances derived_tolerances(std::span<const Vec3> centres, Arithmetic a,
                                     double file_quantum = six_decimals);

}  // namespace aggregate::detail::analysis
