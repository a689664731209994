#pragma once

// The contact circle of a candidate monomer: the points at the target
// distance rn from the centre and at the contact distance 2 from the
// candidate, parametrised by an azimuth phi about the candidate's
// direction. A trial of monomer-cluster sticking tests one of its points.
// Everything is of the working precision Real: float in the reference
// aggregation, double in the refined one.
//
// Most trials of a buried candidate fail. The blocked arcs are the
// azimuths at which the trial point certainly overlaps a nearby monomer,
// with a margin that covers every rounding of the point and of the overlap
// test, so a trial whose azimuth falls in them can be counted as failed
// without forming the point: it would fail the exact test too.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "geometry/angles.h"
#include "geometry/point3.h"

namespace aggregate::detail {

// Squared centre distance below which a trial point overlaps a monomer.
// The reference's 3.999 lets a placement come 2.5e-4 closer than contact,
// room for the rounding of single precision; the refined aggregation's
// bound allows 1e-6, still ten times inside the 1e-5 of contact that it
// keeps every monomer, and room for the rounding of double precision in
// the contact circle (about 7e-16 rn^2 in the squared distance) up to
// some 8e4 radii from the centre.
template <class Real>
inline constexpr Real overlap_threshold = Real(0);
template <>
inline constexpr float overlap_threshold<float> = 3.999f;
template <>
inline constexpr double overlap_threshold<double> = 3.999996;

// Azimuth of a trial point on the contact circle, from one draw r.
template <class Real>
inline Real azimuth(float r) {
  return static_cast<Real>(r) * full_turn<Real>;
}

template <class Real>
struct ContactCircle {
  Real zpp = Real(0);  // rn * ctp: height of the circle along the candidate's direction
  Real rsp = Real(0);  // rn * stp: radius of the circle
  Real ctj = Real(1), stj = Real(0);      // cosine and sine of the candidate's polar angle
  Real cphij = Real(1), sphij = Real(0);  // cosine and sine of its azimuth
};

// The contact circle of the candidate at pj, rj from the centre, for a new
// monomer rn from the centre (rn2 its square as the caller carries it), in
// Real; contact2 is the square of the distance at which the two touch (4
// for equal spheres). A candidate at the centre itself is taken as
// pointing along +z. Rounding at the edge of the candidate tests can push
// the circle's cosine just past +-1 (or make it not a number); it is then
// limited to +-1 (1 for not a number) and the circle shrinks to its single
// point.
template <class Real>
ContactCircle<Real> contact_circle(const Point3T<Real>& pj, Real rj, Real rn, Real rn2,
                                   Real contact2 = Real(4));

// The trial point at azimuth phi, in the cluster frame, with the rounding
// of Real in every operation:
//   xpp = rn stp cos(phi), ypp = rn stp sin(phi), then turned about y by the
//   candidate's polar angle and about z by its azimuth.
// circle_point_at takes the cosine and sine of phi as computed.
template <class Real>
inline Point3T<Real> circle_point_at(const ContactCircle<Real>& c, Real cos_phi, Real sin_phi) {
  const Real xpp = c.rsp * cos_phi;
  const Real ypp = c.rsp * sin_phi;
  Point3T<Real> p;
  p.z = c.zpp * c.ctj - xpp * c.stj;
  p.x = (c.zpp * c.stj + xpp * c.ctj) * c.cphij - ypp * c.sphij;
  p.y = (c.zpp * c.stj + xpp * c.ctj) * c.sphij + ypp * c.cphij;
  return p;
}
template <class Real>
inline Point3T<Real> circle_point(const ContactCircle<Real>& c, Real phi) {
  return circle_point_at(c, std::cos(phi), std::sin(phi));
}

// The blocked arcs of one contact circle, merged and in increasing order;
// two per monomer at most.
struct ContactArcs {
  struct Arc {
    double lo, hi;  // an open interval of azimuths within [0, 2 pi)
  };
  std::array<Arc, 2 * npd + 2> arcs;
  std::int32_t count = 0;
  bool all_blocked = false;  // every azimuth, whatever the arcs say
};

// Collects into b the arcs of c blocked by the monomers near[k] of the
// cluster: for equal spheres, a trial point overlaps a monomer below the
// squared distance overlap_threshold.
template <class Real>
void arcs_build(ContactArcs& b, const ContactCircle<Real>& c, Centres<Real> cluster,
                std::span<const std::int32_t> near);

// The same for spheres of their own radii, in double: the trial point
// overlaps monomer near[k] below the squared distance bound[k].
void arcs_build(ContactArcs& b, const ContactCircle<double>& c, Centres<double> cluster,
                std::span<const std::int32_t> near, std::span<const double> bound);

// Whether the trial point at azimuth phi certainly overlaps, by the arcs b.
template <class Real>
bool arcs_blocked(const ContactArcs& b, Real phi);

// The places k of the azimuths phi[k] that the arcs b leave free (do not
// certainly block), in increasing order, into free (room for phi.size());
// their count. The same verdicts as arcs_blocked, many azimuths at once.
template <class Real>
std::int32_t arcs_free(const ContactArcs& b, std::span<const Real> phi, std::int32_t* free);

// Whether every azimuth from lo to hi is blocked, by the arcs b.
template <class Real>
bool arcs_cover(const ContactArcs& b, Real lo, Real hi);

}  // namespace aggregate::detail
