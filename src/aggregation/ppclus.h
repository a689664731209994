#pragma once

#include <cstdint>
#include <span>

#include "geometry/point3.h"

namespace aggregate {
class Events;
}

// Builds the aggregate of nptot monomers into entries 1..nptot of xp.
// iccmod < 0: a straight chain along x; iccmod = 0: cluster-cluster
// aggregation from nptotsamp free monomers; iccmod > 0: particle-cluster
// aggregation, cluster 1 growing one monomer at a time. nptotsamp is
// limited to npd, raised to nptot and written back; iseed0 seeds the run's
// generator on the first pass and is never written. What happens on the way
// goes to events: the messages of the sticking procedures, and the progress
// after every merge.
void ppclus(const std::int32_t& nptot, std::int32_t& nptotsamp, const float& rkf1, const float& df,
            const std::int32_t& iccmod, std::span<Point3> xp, const std::int32_t& iseed0,
            aggregate::Events& events);
