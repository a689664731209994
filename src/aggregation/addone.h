#pragma once

#include <cstdint>
#include <span>

#include "geometry/point3.h"

namespace aggregate {
class Events;
}

// Grows a centred cluster of nptot monomers (entries 1..nptot of xp) by one
// monomer that touches at least one of them, overlaps none, and sits at the
// distance from the centre that gives the grown cluster the radius of
// gyration of the fractal law. Leaves nptot + 1 monomers, recentred.
// Every failed pass is reported to events as a monomer that did not fit.
void addone(const std::int32_t& nptot, std::span<Point3> xp, const float& rkf1, const float& df,
            aggregate::Events& events);

// addone keeps what it knows of the cluster it last grew (its measures and
// its monomers filed by cells) for the next call on the same cluster.
// Whoever writes that cluster by other means calls this first.
void addone_forget();
