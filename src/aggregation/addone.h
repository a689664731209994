#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "aggregation/contact_circle.h"
#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "random/ran3.h"

namespace aggregate {
class Events;
}

// The cluster that grows by single monomers, as addone carries it from one
// monomer to the next: its measures as its last recentring left them (for
// each monomer its squared distance from the centre, their running sum and
// largest value, and the running sums of the coordinates, all in index
// order) and, once it is large enough, its monomers filed by cells in the
// frame that follows its recentrings. It describes the monomers it was
// started on (grow_start) and grown by (addone), and nothing else: whoever
// moves or changes those monomers by other means starts it again.
struct GrowingCluster {
  struct Measures {
    std::array<float, npd> r2;
    float r2_sum = 0.0f;
    float r2_max = 0.0f;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  };
  Measures measures;
  CellGrid grid;
  bool grid_in_use = false;
};

// addone's tables, refilled by every pass: the candidate contact monomers
// and their distances from the centre, the monomers near the candidate
// being tried, and the arcs of its contact circle that they block.
struct AddoneTables {
  std::array<std::int32_t, npd> ijp;
  std::array<float, npd> rp;
  std::array<std::int32_t, npd> near;
  ContactArcs arcs;
};

// Starts g on the centred cluster xp[0..nptot): measures it as it stands
// and, with the indexed search when it is large enough, files it by cells.
template <class Search>
void grow_start(GrowingCluster& g, std::span<Point3> cluster);

// Grows a centred cluster of nptot monomers (entries 1..nptot of xp, which
// g describes) by one monomer that touches at least one of them, overlaps
// none, and sits at the distance from the centre that gives the grown
// cluster the radius of gyration of the fractal law. Leaves nptot + 1
// monomers, recentred, and g describing them. Draws from gen; every failed
// pass is reported to events as a monomer that did not fit.
template <class Search>
void addone(GrowingCluster& g, AddoneTables& t, Ran3State& gen, aggregate::Events& events,
            const std::int32_t& nptot, std::span<Point3> xp, const float& rkf1, const float& df);
