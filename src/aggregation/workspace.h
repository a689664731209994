#pragma once

// Everything one build needs, in storage of fixed capacity: the store of all
// clusters, the copy of the cluster being merged, the sticking procedures'
// cells, tables and growing cluster, and the generator. A workspace is
// allocated once and reused; no build allocates, and builds in different
// workspaces share nothing. The storage of the reference aggregation
// (floats) comes with the workspace; that of the refined one (doubles) is
// allocated by the first refined build in it and kept. A build of spheres
// of their own radii works in a SizedBuildSpace: the refined storage and
// the radii beside it.

#include <array>
#include <cstdint>

#include "aggregation/combine.h"
#include "geometry/point3.h"

namespace aggregate::detail {

// The packed store of all clusters: cluster k occupies the slots
// iadd(k) .. iadd(k) + npc(k) - 1 of xpt, clusters back to back in the
// order of their numbers, each centred on its own centroid. Indices here
// are 0-based: cluster number k lives at iadd[k - 1], npc[k - 1], and slot
// s at xpt[s - 1].
template <class Real>
struct ClusterStore {
  std::array<Point3T<Real>, npd> xpt;
  std::array<std::int32_t, npd> iadd;
  std::array<std::int32_t, npd> npc;
};

// The storage of one build in the working precision Real.
template <class Real>
struct BuildSpace {
  StickingSpace<Real> sticking;        // generator, cells, trial positions, growing cluster, tables
  ClusterStore<Real> store;            // all clusters of a pass
  std::array<Point3T<Real>, npd> xpc;  // copy of the second cluster of a merge
  std::array<Point3T<Real>, npd> xp;   // the aggregate, as the build leaves it
};

// The radii of a build of spheres of their own radii, in units of the
// geometric mean radius: of each monomer of the sample (given), of the
// monomer at each slot of the cluster store (moving with its centre), of
// the copy of a merge's second cluster; the masses of the monomers of the
// cluster being joined (`joined_masses`, those of the slots from
// `masses_from` on, valid for `masses_held` of them); the overlap bounds
// and the large monomers of monomer sticking; and for particle-cluster
// aggregation the order of the sample's monomers not yet joined.
struct SizedStore {
  std::array<double, npd> sample;
  std::array<double, npd> slot;
  std::array<double, npd> second;
  std::array<double, npd> joined_masses;
  std::int32_t masses_from = 0, masses_held = 0;
  std::array<double, npd> near_bound;
  LargeMonomers grower_large;
  std::array<std::int32_t, npd + 1> unjoined;  // a Fenwick tree of counts, entries 1..n
  double largest = 1.0, smallest = 1.0;        // the largest and smallest radius of the sample
  double ordinary = 1.0;                       // no radius but the large ones' is larger
};

struct SizedBuildSpace {
  BuildSpace<double> space;
  SizedStore radii;
};

}  // namespace aggregate::detail
