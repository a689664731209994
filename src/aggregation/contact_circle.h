#pragma once

// The contact circle of a candidate monomer: the points at the target
// distance rn from the centre and at the contact distance 2 from the
// candidate, parametrised by an azimuth phi about the candidate's
// direction. A trial of monomer-cluster sticking tests one of its points.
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

struct ContactCircle {
  float zpp = 0.0f;  // rn * ctp: height of the circle along the candidate's direction
  float rsp = 0.0f;  // rn * stp: radius of the circle
  float ctj = 1.0f, stj = 0.0f;      // cosine and sine of the candidate's polar angle
  float cphij = 1.0f, sphij = 0.0f;  // cosine and sine of its azimuth
};

// The contact circle of the candidate at pj, rj from the centre, for a new
// monomer rn from the centre (rn2 its square as the caller carries it), in
// single precision. A candidate at the centre itself is taken as pointing
// along +z. Rounding at the edge of the candidate tests can push the
// circle's cosine just past +-1 (or make it not a number); it is then
// limited to +-1 (1 for not a number) and the circle shrinks to its single
// point.
ContactCircle contact_circle(const Point3& pj, float rj, float rn, float rn2);

// Azimuth of a trial point on the contact circle, from one draw r.
inline float azimuth(float r) { return r * full_turn; }

// The trial point at azimuth phi, in the cluster frame, with the single-
// precision rounding of every operation:
//   xpp = rn stp cos(phi), ypp = rn stp sin(phi), then turned about y by the
//   candidate's polar angle and about z by its azimuth.
inline Point3 circle_point(const ContactCircle& c, float phi) {
  const float xpp = c.rsp * std::cos(phi);
  const float ypp = c.rsp * std::sin(phi);
  Point3 p;
  p.z = c.zpp * c.ctj - xpp * c.stj;
  p.x = (c.zpp * c.stj + xpp * c.ctj) * c.cphij - ypp * c.sphij;
  p.y = (c.zpp * c.stj + xpp * c.ctj) * c.sphij + ypp * c.cphij;
  return p;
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
// cluster.
void arcs_build(ContactArcs& b, const ContactCircle& c, std::span<const Point3> cluster,
                std::span<const std::int32_t> near);

// Whether the trial point at azimuth phi certainly overlaps, by the arcs b.
bool arcs_blocked(const ContactArcs& b, float phi);

// Whether every azimuth from lo to hi is blocked, by the arcs b.
bool arcs_cover(const ContactArcs& b, float lo, float hi);
