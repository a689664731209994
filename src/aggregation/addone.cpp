#include "aggregation/addone.h"

#include <array>
#include <cmath>
#include <utility>

#include "aggregation/fractal_law.h"
#include "driver/console.h"
#include "driver/text_formats.h"
#include "random/ran3.h"

// A single-precision routine: every operation below is 32-bit float
// arithmetic, rounded as it goes; only the law's power is taken in double.

namespace {

constexpr std::int32_t itmax = 20000;  // trial points per contact candidate

// Candidate contact monomers of the current pass and their distances from
// the centre; fixed capacity, kept for the whole run.
std::array<std::int32_t, npd> ijp;
std::array<float, npd> rp;

float draw() {
  std::int32_t one = 1;
  return ran3(one);
}

float radius2(const Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

// A trial point overlaps when some monomer centre lies closer than the
// contact distance, squared distance below 3.999. A point without real
// coordinates counts as overlapping, so it is never accepted.
bool overlaps(std::span<const Point3> xp, float x, float y, float z) {
  for (const Point3& p : xp) {
    const float dx = x - p.x;
    const float dy = y - p.y;
    const float dz = z - p.z;
    const float ri2 = dx * dx + dy * dy + dz * dz;
    if (!(ri2 >= 3.999f)) return true;
  }
  return false;
}

void report_misfit(std::int32_t np3, float rn, float rgn) {
  TextLine line;
  misfit_line1(line, np3);
  console_write(line);
  misfit_line2(line, rn, rgn);
  console_write(line);
}

}  // namespace

void addone(const std::int32_t& nptot, std::span<Point3> xp, const float& rkf1, const float& df) {
  const std::span<const Point3> cluster = xp.first(static_cast<std::size_t>(nptot));

  // Cluster measures: mean squared distance from the centre and the
  // distance of the farthest monomer centre.
  float rgn2 = 0.0f;
  float rmax = 0.0f;
  for (const Point3& p : cluster) {
    const float ri = radius2(p);
    rgn2 = rgn2 + ri;
    if (ri > rmax) rmax = ri;
  }
  rgn2 = rgn2 / static_cast<float>(nptot);
  const float rgn = std::sqrt(rgn2);
  rmax = std::sqrt(rmax);

  // Target distance of the new monomer from the centre: where it gives the
  // grown cluster the law's radius of gyration.
  const std::int32_t np3 = nptot + 1;
  const float rg3 = rg_law(np3, rkf1, df);
  float rn2 = static_cast<float>(np3) *
              (static_cast<float>(np3) / static_cast<float>(nptot) * rg3 * rg3 - rgn2);
  float rn = std::sqrt(rn2);
  if (std::isnan(rn)) {
    // The cluster is already wider than the law allows for np3 monomers:
    // no distance reaches the target, so the monomer goes just outside the
    // farthest one, and the user is told.
    rn = rmax + 1.8f;
    rn2 = rn * rn;
    report_misfit(np3, rn, rgn);
  }
  // Reach clamp, once per call: beyond rmax + 2 nothing can be touched.
  if (rn - rmax > 2.0f) {
    rn = rmax + 1.8f;
    rn2 = rn * rn;
  }

  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (;;) {
    // Candidates: the monomers that a point at distance rn can touch.
    std::int32_t nj = 0;
    for (std::int32_t j = 0; j < nptot; ++j) {
      const float rj = std::sqrt(radius2(cluster[j]));
      const float rjn = std::fabs(rn - rj);
      if (rjn <= 2.0f) {
        ijp[nj] = j;
        rp[nj] = rj;
        ++nj;
      }
    }
    // Shuffle: one draw per candidate, the partner may be the entry itself.
    for (std::int32_t i = 0; i < nj; ++i) {
      const float ran1 = draw();
      const auto k = static_cast<std::int32_t>(static_cast<double>(nj) * static_cast<double>(ran1));
      std::swap(ijp[i], ijp[k]);
      std::swap(rp[i], rp[k]);
    }

    for (std::int32_t ij = 0; ij < nj; ++ij) {
      const Point3& pj = cluster[ijp[ij]];
      const float rj = rp[ij];
      const float rj2 = rj * rj;
      if (rn + rj < 2.0f) continue;

      // The candidate's direction from the centre; a candidate at the
      // centre itself is taken as pointing along +z.
      float ctj = 1.0f;
      float stj = 0.0f;
      float ctp = 0.0f;
      if (rj != 0.0f) {
        ctj = pj.z / rj;
        stj = std::sqrt((1.0f - ctj) * (1.0f + ctj));
        // Cosine of the angle, seen from the centre, between the candidate
        // and the circle of points rn from the centre and 2 from it.
        ctp = (rn2 + rj2 - 4.0f) / 2.0f / rn / rj;
        // Rounding at the edge of the candidate tests can push the cosine
        // just past +-1; the circle then shrinks to its single point.
        if (ctp > 1.0f || std::isnan(ctp)) ctp = 1.0f;
        if (ctp < -1.0f) ctp = -1.0f;
      }
      const float phij = std::atan2(pj.y, pj.x);
      const float sphij = std::sin(phij);
      const float cphij = std::cos(phij);
      const float stp = std::sqrt((1.0f - ctp) * (1.0f + ctp));

      for (std::int32_t it = 0; it < itmax;) {
        ++it;
        const float phi = draw() * 6.2831855f;
        // Trial point on the contact circle, in the candidate's frame, then
        // turned about y by the candidate's polar angle and about z by its
        // azimuth.
        const float zpp = rn * ctp;
        const float xpp = rn * stp * std::cos(phi);
        const float ypp = rn * stp * std::sin(phi);
        z = zpp * ctj - xpp * stj;
        x = (zpp * stj + xpp * ctj) * cphij - ypp * sphij;
        y = (zpp * stj + xpp * ctj) * sphij + ypp * cphij;
        if (!overlaps(cluster, x, y, z)) goto accepted;
      }
    }

    // Failed pass: search a little farther out.
    rn = rn + 0.01f;
    rn2 = rn * rn;
    report_misfit(np3, rn, rgn);
    if (rn - rmax > 2.0f) {
      // No monomer can be reached from here on; go back to the largest
      // distance that still touches the farthest monomer, whose outward tip
      // is free.
      rn = rmax + 2.0f;
      while (!(std::fabs(rn - rmax) <= 2.0f)) rn = std::nextafter(rn, 0.0f);
      rn2 = rn * rn;
    }
  }

accepted:
  xp[nptot] = Point3{x, y, z};
  const std::span<Point3> grown = xp.first(static_cast<std::size_t>(np3));
  float x0 = 0.0f, y0 = 0.0f, z0 = 0.0f;
  for (const Point3& p : grown) {
    x0 = x0 + p.x;
    y0 = y0 + p.y;
    z0 = z0 + p.z;
  }
  x0 = x0 / static_cast<float>(np3);
  y0 = y0 / static_cast<float>(np3);
  z0 = z0 / static_cast<float>(np3);
  for (Point3& p : grown) {
    p.x = p.x - x0;
    p.y = p.y - y0;
    p.z = p.z - z0;
  }
}
