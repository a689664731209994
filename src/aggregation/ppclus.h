#pragma once

#include <cstdint>
#include <span>

#include "aggregation/workspace.h"
#include "geometry/point3.h"

// Builds the aggregate of nptot monomers into entries 1..nptot of xp, in
// the workspace ws, from the unseeded generator. iccmod < 0: a straight
// chain along x; iccmod = 0: cluster-cluster aggregation from nptotsamp
// free monomers; iccmod > 0: particle-cluster aggregation, cluster 1
// growing one monomer at a time. nptotsamp is limited to npd, raised to
// nptot and written back; iseed0 seeds the generator on the first pass and
// is never written. What happens on the way goes to events: the messages of
// the sticking procedures, and the progress after every merge.
template <class Search>
void ppclus(WorkspaceState& ws, aggregate::Events& events, const std::int32_t& nptot,
            std::int32_t& nptotsamp, const float& rkf1, const float& df,
            const std::int32_t& iccmod, std::span<Point3> xp, const std::int32_t& iseed0);
