#include "aggregation/contact_circle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace aggregate::detail {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

void add_arc(ContactArcs& b, std::int32_t& n, double lo, double hi) {
  if (lo < hi) b.arcs[n++] = ContactArcs::Arc{lo, hi};
}

}  // namespace

template <class Real>
ContactCircle<Real> contact_circle(const Point3T<Real>& pj, Real rj, Real rn, Real rn2,
                                   Real contact2) {
  const Real one = Real(1);
  const Real rj2 = rj * rj;
  Real ctj = one;
  Real stj = Real(0);
  Real ctp = Real(0);
  if (rj != Real(0)) {
    ctj = pj.z / rj;
    stj = std::sqrt((one - ctj) * (one + ctj));
    // Cosine of the angle, seen from the centre, between the candidate and
    // the circle of points rn from the centre and in contact with it.
    ctp = (rn2 + rj2 - contact2) / Real(2) / rn / rj;
    if (ctp > one || std::isnan(ctp)) ctp = one;
    if (ctp < -one) ctp = -one;
  }
  const Real phij = std::atan2(pj.y, pj.x);
  const Real stp = std::sqrt((one - ctp) * (one + ctp));
  return ContactCircle<Real>{rn * ctp, rn * stp, ctj, stj, std::cos(phij), std::sin(phij)};
}

namespace {

// The circle of trial points as the blocked arcs bound it: its centre C and
// axes a1, a2 in double, its radius k, the bound `spread` on
// rsp^2 |cos a1 + sin a2|^2 and the bound e on how far a point formed in
// Real lies from the exact circle in each coordinate.
struct CircleBounds {
  double a1[3], a2[3], centre[3];
  double k, spread, e;
};

template <class Real>
CircleBounds circle_bounds(const ContactCircle<Real>& c) {
  // The trial point is formed in Real as
  //   z = zc - (rsp cos phi) stj,  a = zs + (rsp cos phi) ctj,
  //   x = a cph - (rsp sin phi) sph,  y = a sph + (rsp sin phi) cph,
  // with zc = zpp ctj and zs = zpp stj the same rounded values at every
  // azimuth. Q(phi), the same formula in exact arithmetic from those values
  // and the exact cosine and sine, is a circle:
  //   Q(phi) = C + rsp (cos phi a1 + sin phi a2).
  // Its centre C and axes a1, a2 are formed below in double: exactly from
  // floats (a product of two floats is exact in double), rounded once per
  // product from doubles.
  const Real zc = c.zpp * c.ctj;
  const Real zs = c.zpp * c.stj;
  const double ctj = c.ctj, stj = c.stj, cph = c.cphij, sph = c.sphij;
  CircleBounds f{{ctj * cph, ctj * sph, -stj}, {-sph, cph, 0.0},
                 {zs * cph, zs * sph, double{zc}}, c.rsp, 0.0, 0.0};
  const double n1 = f.a1[0] * f.a1[0] + f.a1[1] * f.a1[1] + f.a1[2] * f.a1[2];
  const double n2 = f.a2[0] * f.a2[0] + f.a2[1] * f.a2[1];
  const double n12 = std::fabs(f.a1[0] * f.a2[0] + f.a1[1] * f.a2[1]);
  f.spread = f.k * f.k * (std::max(n1, n2) + n12);

  // The point in Real differs from Q(phi) by the roundings of its last
  // three operations at the size of zc and zs, and by those of the small
  // terms (each within a unit in the last place of cosine and sine): at
  // most e in each coordinate, with u the unit roundoff of Real. From
  // doubles, C and a1 carry a rounding of their own, a relative 2^-53 of zc,
  // zs and of the radius.
  constexpr double u = std::numeric_limits<Real>::epsilon() / 2.0;  // 2^-24 or 2^-53
  constexpr double trig = 2.0 * u;
  constexpr double ud = 2 * std::numeric_limits<Real>::digits <= 53 ? 0.0 : 0x1p-53;
  const double zsum = static_cast<double>(std::fabs(zc) + std::fabs(zs));
  f.e = 1.01 * (3.0 * u * zsum + f.k * (2.0 * trig + 8.0 * u) + ud * (zsum + 2.0 * f.k));
  return f;
}

// The squared distance below which a point of Q certainly lies below the
// overlap test's bound `threshold` (at or below its value in Real) in the
// test in Real, which rounds its differences, squares and sums, each by a
// relative u; or a negative number when no distance is.
template <class Real>
double blocking_limit(double threshold, const CircleBounds& f) {
  constexpr double u = std::numeric_limits<Real>::epsilon() / 2.0;
  const double reach = std::sqrt(threshold / (1.0 + 6.0 * u)) - std::sqrt(3.0) * f.e;
  if (!(reach > 0.0)) return -1.0;
  return reach * reach * (1.0 - 1.0e-12);
}

// Collects the arcs of the circle f blocked by the monomers near[k] of the
// cluster, monomer near[k] blocking within limit_of(k) (none when it is
// not positive), merged into b.
template <class Real, class Limit>
void collect_arcs(ContactArcs& b, const CircleBounds& f, Centres<Real> cluster,
                  std::span<const std::int32_t> near, const Limit& limit_of) {
  std::int32_t n = 0;
  for (std::size_t at = 0; at < near.size(); ++at) {
    const double limit = limit_of(at);
    if (!(limit > 0.0)) continue;
    const Point3T<Real>& q = cluster[near[at]];
    const double w[3] = {f.centre[0] - q.x, f.centre[1] - q.y, f.centre[2] - q.z};
    const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double alpha = f.a1[0] * w[0] + f.a1[1] * w[1] + f.a1[2] * w[2];
    const double beta = f.a2[0] * w[0] + f.a2[1] * w[1];
    // Within a unit or two in the last place of double, far inside the
    // margin of limit, which covers the roundings of ww, alpha and beta alike.
    const double m = std::sqrt(alpha * alpha + beta * beta);
    // |P(phi) - q|^2 <= ww + spread + 2 rsp m cos(phi - phi0).
    const double base = ww + f.spread;
    const double swing = 2.0 * f.k * m;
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

}  // namespace

template <class Real>
void arcs_build(ContactArcs& b, const ContactCircle<Real>& c, Centres<Real> cluster,
                std::span<const std::int32_t> near) {
  b.count = 0;
  b.all_blocked = false;
  const CircleBounds f = circle_bounds(c);
  // The threshold as the decimal it is written as, at or below its value
  // in Real.
  constexpr double threshold = std::is_same_v<Real, float> ? 3.999 : 3.999996;
  static_assert(threshold <= static_cast<double>(overlap_threshold<Real>));
  const double limit = blocking_limit<Real>(threshold, f);
  if (!(limit > 0.0)) return;
  collect_arcs<Real>(b, f, cluster, near, [limit](std::size_t) { return limit; });
}

void arcs_build(ContactArcs& b, const ContactCircle<double>& c, Centres<double> cluster,
                std::span<const std::int32_t> near, std::span<const double> bound) {
  b.count = 0;
  b.all_blocked = false;
  const CircleBounds f = circle_bounds(c);
  collect_arcs<double>(b, f, cluster, near,
                       [&](std::size_t at) { return blocking_limit<double>(bound[at], f); });
}

template <class Real>
bool arcs_blocked(const ContactArcs& b, Real phi) {
  if (b.all_blocked) return true;
  const double a = phi;
  using Arc = ContactArcs::Arc;
  const Arc* first = b.arcs.data();
  if (b.count <= 8) {
    // Few arcs: each is asked, without a branch; being disjoint, at most
    // one holds a.
    bool held = false;
    for (std::int32_t k = 0; k < b.count; ++k) held |= (a > first[k].lo) & (a < first[k].hi);
    return held;
  }
  // The last arc starting below a, if any, is the only one that can hold it.
  const Arc* after = std::upper_bound(first, first + b.count, a,
                                      [](double v, const Arc& x) { return v < x.lo; });
  return after != first && a < (after - 1)->hi && a > (after - 1)->lo;
}

template <class Real>
std::int32_t arcs_free(const ContactArcs& b, std::span<const Real> phi, std::int32_t* free) {
  const auto n = static_cast<std::int32_t>(phi.size());
  std::int32_t count = 0;
  if (b.all_blocked) return count;
  if (b.count > 8) {
    for (std::int32_t k = 0; k < n; ++k) {
      free[count] = k;
      count += arcs_blocked(b, phi[k]) ? 0 : 1;
    }
    return count;
  }
  // Few arcs: each is asked of every azimuth (a loop the compiler forms in
  // vectors), and the free places are written down without a branch.
  constexpr std::int32_t chunk = 64;
  std::array<bool, chunk> held;
  for (std::int32_t k0 = 0; k0 < n; k0 += chunk) {
    const std::int32_t m = std::min(chunk, n - k0);
    const Real* at = phi.data() + k0;
    for (std::int32_t k = 0; k < m; ++k) held[k] = false;
    for (std::int32_t a = 0; a < b.count; ++a) {
      const double lo = b.arcs[a].lo, hi = b.arcs[a].hi;
      for (std::int32_t k = 0; k < m; ++k) {
        const double v = at[k];
        held[k] = held[k] | ((v > lo) & (v < hi));
      }
    }
    for (std::int32_t k = 0; k < m; ++k) {
      free[count] = k0 + k;
      count += held[k] ? 0 : 1;
    }
  }
  return count;
}

template <class Real>
bool arcs_cover(const ContactArcs& b, Real lo, Real hi) {
  // One open arc holds every azimuth between two that it holds; a union of
  // several has gaps, which are taken as free.
  return b.all_blocked || (b.count == 1 && arcs_blocked(b, lo) && arcs_blocked(b, hi));
}

#define AGGREGATE_CONTACT_CIRCLE(Real)                                                       \
  template ContactCircle<Real> contact_circle<Real>(const Point3T<Real>&, Real, Real, Real,   \
                                                    Real);                                   \
  template void arcs_build<Real>(ContactArcs&, const ContactCircle<Real>&, Centres<Real>,     \
                                 std::span<const std::int32_t>);                             \
  template bool arcs_blocked<Real>(const ContactArcs&, Real);                                 \
  template std::int32_t arcs_free<Real>(const ContactArcs&, std::span<const Real>,            \
                                        std::int32_t*);                                       \
  template bool arcs_cover<Real>(const ContactArcs&, Real, Real);
AGGREGATE_CONTACT_CIRCLE(float)
AGGREGATE_CONTACT_CIRCLE(double)
#undef AGGREGATE_CONTACT_CIRCLE

}  // namespace aggregate::detail
