#pragma once

// Everything one build needs, in storage of fixed capacity: the store of all
// clusters, the copy of the cluster being merged, the sticking procedures'
// cells, tables and growing cluster, and the generator. A workspace is
// allocated once and reused; no build allocates, and builds in different
// workspaces share nothing.

#include <array>
#include <cstdint>

#include "aggregate/aggregate.h"
#include "aggregation/combine.h"
#include "geometry/point3.h"

// The packed store of all clusters: cluster k occupies the slots
// iadd(k) .. iadd(k) + npc(k) - 1 of xpt, clusters back to back in the
// order of their numbers, each centred on its own centroid. Indices here
// are 0-based: cluster number k lives at iadd[k - 1], npc[k - 1], and slot
// s at xpt[s - 1].
struct ClusterStore {
  std::array<Point3, npd> xpt;
  std::array<std::int32_t, npd> iadd;
  std::array<std::int32_t, npd> npc;
};

struct aggregate::Workspace::State {
  StickingSpace sticking;        // generator, cells, trial positions, growing cluster, tables
  ClusterStore store;            // all clusters of a pass
  std::array<Point3, npd> xpc;   // copy of the second cluster of a merge
  std::array<Point3, npd> xp;    // the aggregate, as the build leaves it
};

using WorkspaceState = aggregate::Workspace::State;
