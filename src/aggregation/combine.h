#pragma once

#include <cstdint>
#include <span>

#include "geometry/point3.h"

namespace aggregate {
class Events;
}

// Joins a second cluster (xp2, npc monomers, centred on its own origin) to
// the first (entries 1..np1 of xp, centred) as one rigid cluster whose
// radius of gyration follows the fractal law: the second cluster's centre
// goes at the law's centre distance, one of its monomers touching one of
// the first, none overlapping. On return entries 1..np1+npc of xp hold the
// joined cluster, recentred; xp2 may be left turned about its centre.
// After 10000 failed trials the merge is reported to events as not
// combined and the clusters are joined as the last trial left them.
void combine(const std::int32_t& np1, std::span<Point3> xp, const std::int32_t& npc,
             std::span<Point3> xp2, const float& rkf1, const float& df,
             aggregate::Events& events);
