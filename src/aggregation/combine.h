#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "aggregation/addone.h"
#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "random/ran3.h"

namespace aggregate {
class Events;
}

// What the sticking of one merge works in: the first cluster by cells (the
// indexed search), the second cluster at a trial's place (the plain
// search), and what monomer sticking needs when the second cluster is a
// single monomer.
struct StickingSpace {
  Ran3State gen;
  CellGrid grid;
  std::array<Point3, npd> trial;
  GrowingCluster grower;
  AddoneTables tables;
};

// Joins a second cluster (xp2, npc monomers, centred on its own origin) to
// the first (entries 1..np1 of xp, centred) as one rigid cluster whose
// radius of gyration follows the fractal law: the second cluster's centre
// goes at the law's centre distance, one of its monomers touching one of
// the first, none overlapping. On return entries 1..np1+npc of xp hold the
// joined cluster, recentred; xp2 may be left turned about its centre.
// After 10000 failed trials the merge is reported to events as not
// combined and the clusters are joined as the last trial left them. A
// single monomer joining a larger cluster is placed by addone, with the
// cluster measured afresh.
template <class Search>
void combine(StickingSpace& s, aggregate::Events& events, const std::int32_t& np1,
             std::span<Point3> xp, const std::int32_t& npc, std::span<Point3> xp2,
             const float& rkf1, const float& df);
