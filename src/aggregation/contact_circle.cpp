#include "aggregation/contact_circle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

void add_arc(ContactArcs& b, std::int32_t& n, double lo, double hi) {
  if (lo < hi) b.arcs[n++] = ContactArcs::Arc{lo, hi};
}

}  // namespace

ContactCircle contact_circle(const Point3& pj, float rj, float rn, float rn2) {
  const float rj2 = rj * rj;
  float ctj = 1.0f;
  float stj = 0.0f;
  float ctp = 0.0f;
  if (rj != 0.0f) {
    ctj = pj.z / rj;
    stj = std::sqrt((1.0f - ctj) * (1.0f + ctj));
    // Cosine of the angle, seen from the centre, between the candidate and
    // the circle of points rn from the centre and 2 from it.
    ctp = (rn2 + rj2 - 4.0f) / 2.0f / rn / rj;
    if (ctp > 1.0f || std::isnan(ctp)) ctp = 1.0f;
    if (ctp < -1.0f) ctp = -1.0f;
  }
  const float phij = std::atan2(pj.y, pj.x);
  const float stp = std::sqrt((1.0f - ctp) * (1.0f + ctp));
  return ContactCircle{rn * ctp, rn * stp, ctj, stj, std::cos(phij), std::sin(phij)};
}

void arcs_build(ContactArcs& b, const ContactCircle& c, std::span<const Point3> cluster,
                std::span<const std::int32_t> near) {
  b.count = 0;
  b.all_blocked = false;
  // The trial point is formed in floats as
  //   z = zc - (rsp cos phi) stj,  a = zs + (rsp cos phi) ctj,
  //   x = a cph - (rsp sin phi) sph,  y = a sph + (rsp sin phi) cph,
  // with zc = zpp ctj and zs = zpp stj the same rounded floats at every
  // azimuth. Q(phi), the same formula in exact arithmetic from those floats
  // and the exact cosine and sine, is a circle:
  //   Q(phi) = C + rsp (cos phi a1 + sin phi a2).
  const float zc = c.zpp * c.ctj;
  const float zs = c.zpp * c.stj;
  const double ctj = c.ctj, stj = c.stj, cph = c.cphij, sph = c.sphij;
  const double a1[3] = {ctj * cph, ctj * sph, -stj};
  const double a2[3] = {-sph, cph, 0.0};
  const double centre[3] = {zs * cph, zs * sph, double{zc}};
  const double k = c.rsp;
  const double n1 = a1[0] * a1[0] + a1[1] * a1[1] + a1[2] * a1[2];
  const double n2 = a2[0] * a2[0] + a2[1] * a2[1];
  const double n12 = std::fabs(a1[0] * a2[0] + a1[1] * a2[1]);
  const double spread = k * k * (std::max(n1, n2) + n12);  // bounds rsp^2 |cos a1 + sin a2|^2

  // The float point differs from Q(phi) by the roundings of its last three
  // operations at the size of zc and zs, and by those of the small terms
  // (each within a unit in the last place of cosine and sine): at most e in
  // each coordinate. The overlap test rounds its differences, squares and
  // sums, each by a relative 2^-24. A point of Q whose distance from a
  // monomer is below reach is therefore below 3.999 in the float test.
  constexpr double u = 0x1p-24;
  constexpr double trig = 0x1p-23;
  const double e = 1.01 * (3.0 * u * (std::fabs(zc) + std::fabs(zs)) + k * (2.0 * trig + 8.0 * u));
  const double reach = std::sqrt(3.999 / (1.0 + 6.0 * u)) - std::sqrt(3.0) * e;
  if (!(reach > 0.0)) return;
  const double limit = reach * reach * (1.0 - 1.0e-12);

  std::int32_t n = 0;
  for (const std::int32_t i : near) {
    const Point3& q = cluster[i];
    const double w[3] = {centre[0] - q.x, centre[1] - q.y, centre[2] - q.z};
    const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double alpha = a1[0] * w[0] + a1[1] * w[1] + a1[2] * w[2];
    const double beta = a2[0] * w[0] + a2[1] * w[1];
    const double m = std::hypot(alpha, beta);
    // |P(phi) - q|^2 <= ww + spread + 2 rsp m cos(phi - phi0).
    const double base = ww + spread;
    const double swing = 2.0 * k * m;
    if (!(base - swing < limit)) continue;  // never blocked (or not a number)
    if (base + swing < limit) {
      b.all_blocked = true;
      return;
    }
    // Blocked where cos(phi - phi0) < kappa: an arc about phi0 + pi.
    const double kappa = (limit - base) / swing;
    const double half = pi - std::acos(kappa) - 1.0e-9;
    if (!(half > 0.0)) continue;
    double mid = std::atan2(beta, alpha) + pi;
    if (mid >= two_pi) mid -= two_pi;
    const double lo = mid - half, hi = mid + half;
    if (lo < 0.0) {
      add_arc(b, n, 0.0, hi);
      add_arc(b, n, lo + two_pi, two_pi);
    } else if (hi > two_pi) {
      add_arc(b, n, lo, two_pi);
      add_arc(b, n, 0.0, hi - two_pi);
    } else {
      add_arc(b, n, lo, hi);
    }
  }

  // Merge overlapping arcs, in increasing order.
  using Arc = ContactArcs::Arc;
  auto& arcs = b.arcs;
  std::sort(arcs.begin(), arcs.begin() + n, [](const Arc& x, const Arc& y) { return x.lo < y.lo; });
  std::int32_t merged = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (merged > 0 && arcs[i].lo < arcs[merged - 1].hi) {
      arcs[merged - 1].hi = std::max(arcs[merged - 1].hi, arcs[i].hi);
    } else {
      arcs[merged++] = arcs[i];
    }
  }
  b.count = merged;
}

bool arcs_blocked(const ContactArcs& b, float phi) {
  if (b.all_blocked) return true;
  const double a = phi;
  // The last arc starting below a, if any, is the only one that can hold it.
  using Arc = ContactArcs::Arc;
  const Arc* first = b.arcs.data();
  const Arc* after = std::upper_bound(first, first + b.count, a,
                                      [](double v, const Arc& x) { return v < x.lo; });
  return after != first && a < (after - 1)->hi && a > (after - 1)->lo;
}

bool arcs_cover(const ContactArcs& b, float lo, float hi) {
  // One open arc holds every azimuth between two that it holds; a union of
  // several has gaps, which are taken as free.
  return b.all_blocked || (b.count == 1 && arcs_blocked(b, lo) && arcs_blocked(b, hi));
}
