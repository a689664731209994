#pragma once

// Fractal laws whose aggregate cannot be written as coordinate records.
//
// A record holds each coordinate in a fixed field (14, 6): the aggregate,
// centred on its centroid, is written only while every coordinate lies
// above -10^6 and below 10^7 (seven digits before the point for a positive
// value, six and the sign for a negative one). Two monomers of a writable
// aggregate are therefore less than sqrt(3) (10^7 + 10^6), about 1.905e7,
// apart; `printable_span` keeps a margin above that for rounding.
//
// Which laws are sure to break that bound depends on the mode:
//
// - A straight chain does not use the law.
// - Particle-cluster aggregation places each new monomer at most 2 beyond
//   the farthest monomer (the reach clamp of monomer sticking, or the
//   placement beside the farthest monomer when no pass can), so an
//   aggregate of up to 80000 monomers spans at most 2 per monomer and is
//   always writable, whatever the law: no law is refused.
// - Cluster-cluster aggregation joins two clusters, when both hold two or
//   more monomers or the first is a single one (the general case of a
//   merge), with the second cluster's centre at the law's centre distance c
//   from the first's, whether or not a touching placement was found. From
//   then on the joined monomers move only rigidly, and since the mean of
//   their separations along the line of centres is c, some pair of them
//   stays at least c apart. A c above `printable_span`, or one that is not
//   finite (its coordinates are not numbers, and every later recentring
//   spreads that to the whole cluster), makes the aggregate unwritable.
//   Only merges that add a single monomer as the second cluster escape the
//   law's distances (monomer sticking clamps its reach).
//
// So a cluster-cluster aggregate of npart monomers escapes only if no
// general merge forms any of its ancestors of m or more monomers. With
// clusters paired at random, each ancestor of k monomers is formed by
// adding a single monomer as the second cluster with probability 2/k, so
// that happens with probability 2^(npart-m+1) (m-1)! / npart!, whatever
// the sample size (a simulation of the pairing agrees, within its noise,
// from npart 4 to 12 and samples up to five times larger). A law is
// refused when, for the largest m at which that probability is at most
// `escape_probability`, every general merge that forms between m and npart
// monomers has a centre distance above `printable_span` or not finite. For
// npart below 20 no m qualifies and nothing is refused; the check of the
// finished aggregate covers every law the refusal lets through.

#include <cstdint>

namespace aggregate::detail {

enum class LawFault {
  none,
  not_finite,  // every such merge has a centre distance that is not a number
  too_wide,    // every such merge puts its clusters too far apart to be written
};

// Largest distance between two monomers of a writable aggregate, with a
// margin, in monomer radii.
inline constexpr double printable_span = 2.0e7;

// Chance of an aggregate that escapes the law's distances below which the
// refusal counts on none.
inline constexpr double escape_probability = 1e-12;

// The fault of a law for a run of mode iccmod (negative chain, 0
// cluster-cluster, positive particle-cluster) building npart monomers
// (limited to the capacity), with the length scale rkf1 and dimension df
// that the aggregation receives.
LawFault law_fault(std::int32_t iccmod, std::int32_t npart, float rkf1, float df);

}  // namespace aggregate::detail
