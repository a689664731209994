#pragma once

// Everything one build needs, in storage of fixed capacity: the store of all
// clusters, the copy of the cluster being merged, the sticking procedures'
// cells, tables and growing cluster, and the generator. A workspace is
// allocated once and reused; no build allocates, and builds in different
// workspaces share nothing. The storage of the reference aggregation
// (floats) comes with the workspace; that of the refined one (doubles) is
// allocated by the first refined build in it and kept.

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

}  // namespace aggregate::detail
