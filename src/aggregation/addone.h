#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "aggregation/contact_circle.h"
#include "aggregation/spheres.h"
#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "random/ran3.h"

namespace aggregate {
class Events;
}

namespace aggregate::detail {

// The cluster that grows by single monomers, as addone carries it from one
// monomer to the next: its measures as its last recentring left them (for
// each monomer its squared distance from the centre, their running sum and
// largest value, and the running sums of the coordinates, all in index
// order and in the working precision Real; for spheres of their own radii
// the squared distances and coordinates weighted by the masses, with the
// mass) and, once it is large enough,
// its monomers filed by cells in the frame that follows its recentrings. It
// describes the monomers it was started on (grow_start) and grown by
// (addone), and nothing else: whoever moves or changes those monomers by
// other means starts it again.
template <class Real>
struct GrowingCluster {
  struct Measures {
    std::array<Real, npd> r2;
    Real r2_sum = Real(0);
    Real r2_max = Real(0);
    Real sx = Real(0), sy = Real(0), sz = Real(0);
    Real mass = Real(0);  // sized spheres only
  };
  Measures measures;
  CellGrid grid;
  bool grid_in_use = false;
};

// Trials of a candidate drawn and sorted by the blocked arcs at a time.
inline constexpr std::int32_t trial_round = 128;

// addone's tables, refilled by every pass: the candidate contact monomers
// and their distances from the centre, the monomers near the candidate
// being tried, and the arcs of its contact circle that they block; and a
// round of its trials: their draws (as ran3_draw_entries gives them), their
// azimuths, the places of those that the arcs leave free, and for these the
// cosine and sine of the azimuth, the trial point and its squared distance
// from the candidate.
template <class Real>
struct AddoneTables {
  std::array<std::int32_t, npd> ijp;
  std::array<Real, npd> rp;
  std::array<std::int32_t, npd> near;
  ContactArcs arcs;
  std::array<std::int32_t, trial_round> draws;
  std::array<Real, trial_round> phi;
  std::array<std::int32_t, trial_round> free;
  std::array<Real, trial_round> cos_phi, sin_phi, qx, qy, qz, d2;
};

// Starts g on the centred cluster xp[0..nptot): measures it as it stands
// and, with the indexed search when it is large enough, files it by cells.
// Spheres: the sizes of the monomers (spheres.h), radii of the cluster's
// monomers in order for sized spheres.
template <class Search, class Real, class Spheres = EqualSpheres>
void grow_start(GrowingCluster<Real>& g, std::span<Point3T<std::type_identity_t<Real>>> cluster,
                const Spheres& spheres = {});

// Grows a centred cluster of nptot monomers (entries 1..nptot of xp, which
// g describes) by one monomer that touches at least one of them, overlaps
// none, and sits at the distance from the centre that gives the grown
// cluster the radius of gyration of the fractal law. Leaves nptot + 1
// monomers, recentred, and g describing them. Draws from gen; every failed
// pass is reported to events as a monomer that did not fit. For sized
// spheres, the radii of the cluster's monomers and then of the new one.
template <class Search, class Real, class Spheres = EqualSpheres>
void addone(GrowingCluster<Real>& g, AddoneTables<Real>& t, Ran3State& gen,
            aggregate::Events& events, const std::int32_t& nptot,
            std::span<Point3T<std::type_identity_t<Real>>> xp,
            const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df,
            const Spheres& spheres = {});

// The placement of last resort, for a monomer that no pass can place:
// touching the farthest monomer of the centred cluster (the first of them
// in index order, by g's measures; rmax its distance from the centre) at
// its outward tip, as close to contact as Real allows and overlapping none.
// On the z axis at distance rn when no farthest monomer has a real
// direction. For sized spheres, the radii of the cluster's monomers and
// then of the new one.
template <class Real, class Spheres = EqualSpheres>
Point3T<Real> beyond_farthest(const GrowingCluster<Real>& g, Centres<Real> cluster, Real rmax,
                              Real rn, const Spheres& spheres = {});

}  // namespace aggregate::detail
