#include "aggregation/addone.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "aggregate/aggregate.h"
#include "aggregation/candidate_band.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/near_pairs.h"
#include "geometry/shift_pass.h"

namespace aggregate::detail {

// Every operation below is arithmetic of the working precision Real,
// rounded as it goes: 32-bit floats in the reference aggregation, doubles
// in the refined one; only the law's power is taken in double either way.
// Each stage is one step of the procedure: measures and target distance,
// candidates, shuffle, the trials of one candidate, the failed pass, and
// the recentring of the grown cluster.

namespace {

constexpr std::int32_t itmax = 20000;  // trial points per contact candidate
// Failed passes of one call that leave rn where it was, after which the
// search is given up.
constexpr std::int32_t passes_in_place_limit = 1000;

// Monomers farther than this from a candidate cannot block its circle: its
// points lie about 2 from the candidate, and blocking takes less than 2.
constexpr double near_reach = 4.5;

template <class Real>
Real radius2(const Point3T<Real>& p) {
  return p.x * p.x + p.y * p.y + p.z * p.z;
}

template <class Real>
Real overlap_distance2(const Point3T<Real>& p, const Point3T<Real>& q) {
  const Real dx = q.x - p.x;
  const Real dy = q.y - p.y;
  const Real dz = q.z - p.z;
  return dx * dx + dy * dy + dz * dz;
}

// A trial point overlaps when some monomer centre lies closer than the
// contact distance: squared distance below the overlap threshold. A point
// without real coordinates counts as overlapping, so it is never accepted.
template <class Real>
bool overlaps(const GrowingCluster<Real>& g, Centres<Real> cluster, const Point3T<Real>& q) {
  if (!finite_point(q)) return true;
  constexpr Real bound = overlap_threshold<Real>;
  if (!g.grid_in_use) {
    for (const Point3T<Real>& p : cluster) {
      if (overlap_distance2(p, q) < bound) return true;
    }
    return false;
  }
  return !grid_visit(g.grid, q, contact_reach,
                     [&](std::int32_t i) { return !(overlap_distance2(cluster[i], q) < bound); });
}

// Whether a trial point about 2 from candidate j overlaps, by the monomers
// gathered near j. A monomer that overlaps the point lies within the contact
// reach of it, so within near_reach of j whenever the point is within
// near_reach - contact_reach of j; the candidate itself, the likeliest to
// block, is tried first. A point farther from j (only rounding of a huge
// cluster can put it there) is tested by the whole search.
template <class Real>
bool overlaps_near(const GrowingCluster<Real>& g, Centres<Real> cluster,
                   std::span<const std::int32_t> near_j, std::int32_t j, const Point3T<Real>& q) {
  if (!finite_point(q)) return true;
  constexpr Real bound = overlap_threshold<Real>;
  const Point3T<Real>& pj = cluster[j];
  if (overlap_distance2(pj, q) < bound) return true;
  const double dx = double{q.x} - pj.x, dy = double{q.y} - pj.y, dz = double{q.z} - pj.z;
  constexpr double inner = near_reach - contact_reach;
  if (!(dx * dx + dy * dy + dz * dz <= inner * inner)) return overlaps(g, cluster, q);
  for (const std::int32_t i : near_j) {
    if (overlap_distance2(cluster[i], q) < bound) return true;
  }
  return false;
}

// The monomers within near_reach of centre p, gathered for the blocked arcs.
template <class Real>
std::span<const std::int32_t> gather_near(const GrowingCluster<Real>& g, AddoneTables<Real>& t,
                                          Centres<Real> cluster, const Point3T<Real>& p) {
  std::size_t n = 0;
  auto take = [&](std::int32_t i) {
    const Point3T<Real>& q = cluster[i];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    // Written every time and counted only when near: no branch to mispredict.
    t.near[n] = i;
    n += dx * dx + dy * dy + dz * dz <= near_reach * near_reach ? 1 : 0;
    return true;
  };
  if (g.grid_in_use) {
    grid_visit(g.grid, p, near_reach, take);
  } else {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(cluster.size()); ++i) take(i);
  }
  return std::span<const std::int32_t>(t.near).first(n);
}

// Shifts the cluster by -(x0, y0, z0) and measures it for the next call in
// the same pass: its squared distances and sums in index order, exactly as
// that call would form them from the shifted coordinates. A zero shift
// measures the cluster as it stands.
template <class Real>
void recentre(typename GrowingCluster<Real>::Measures& m, std::span<Point3T<Real>> cluster, Real x0,
              Real y0, Real z0) {
  const PassSums<Real> sums =
      shift_and_measure<Real>(cluster, Point3T<Real>{x0, y0, z0}, m.r2.data());
  m.r2_sum = sums.r2_sum;
  m.r2_max = sums.r2_max;
  m.sx = sums.sx;
  m.sy = sums.sy;
  m.sz = sums.sz;
}

// Where the passes of one call search: the target distance rn from the
// centre and its square as carried, with the cluster's radius of gyration
// rgn (for the messages) and the distance rmax of its farthest monomer.
template <class Real>
struct Target {
  Real rn = Real(0), rn2 = Real(0);
  Real rgn = Real(0), rmax = Real(0);
};

// The reports take the distances as floats, the precision they are shown in.
template <class Real>
void tell_not_fit(aggregate::Events& events, std::int32_t np3, const Target<Real>& t) {
  events.monomer_not_fit(np3, static_cast<float>(t.rn), static_cast<float>(t.rgn));
}

// Measures and target distance: the distance at which the new monomer gives
// the grown cluster the law's radius of gyration, and the reach clamp, once
// per call.
template <class Real>
Target<Real> target_distance(const typename GrowingCluster<Real>::Measures& m, std::int32_t nptot,
                             Real rkf1, Real df, aggregate::Events& events) {
  Target<Real> t;
  const Real rgn2 = m.r2_sum / static_cast<Real>(nptot);
  t.rgn = std::sqrt(rgn2);
  t.rmax = std::sqrt(m.r2_max);
  const std::int32_t np3 = nptot + 1;
  const Real rg3 = rg_law(np3, rkf1, df);
  t.rn2 = static_cast<Real>(np3) *
          (static_cast<Real>(np3) / static_cast<Real>(nptot) * rg3 * rg3 - rgn2);
  t.rn = std::sqrt(t.rn2);
  const Real clamp = static_cast<Real>(1.8);
  if (std::isnan(t.rn)) {
    // The cluster is already wider than the law allows for np3 monomers:
    // no distance reaches the target, so the monomer goes just outside the
    // farthest one, and the user is told.
    t.rn = t.rmax + clamp;
    t.rn2 = t.rn * t.rn;
    tell_not_fit(events, np3, t);
  }
  // Beyond rmax + 2 nothing can be touched.
  if (t.rn - t.rmax > Real(2)) {
    t.rn = t.rmax + clamp;
    t.rn2 = t.rn * t.rn;
  }
  return t;
}

// Candidates: the monomers that a point at distance rn can touch, in index
// order, with their distances from the centre. The complete test forms
// every distance; the indexed one compares squared distances with the band
// of those that pass it, the same list.
template <class Real>
std::int32_t candidates(PlainSearch, const typename GrowingCluster<Real>::Measures& m,
                        std::int32_t nptot, Real rn, AddoneTables<Real>& t) {
  std::int32_t nj = 0;
  for (std::int32_t j = 0; j < nptot; ++j) {
    const Real rj = std::sqrt(m.r2[j]);
    if (touchable(rn, rj)) {
      t.ijp[nj] = j;
      t.rp[nj] = rj;
      ++nj;
    }
  }
  return nj;
}

template <class Real>
std::int32_t candidates(IndexedSearch, const typename GrowingCluster<Real>::Measures& m,
                        std::int32_t nptot, Real rn, AddoneTables<Real>& t) {
  const Band<Real> band = touchable_band(rn);
  const std::int32_t nj = band_members<Real>(
      std::span<const Real>(m.r2).first(static_cast<std::size_t>(nptot)), band, t.ijp.data());
  for (std::int32_t k = 0; k < nj; ++k) t.rp[k] = std::sqrt(m.r2[t.ijp[k]]);
  return nj;
}

// Shuffle: one draw per candidate, the partner may be the entry itself.
template <class Real>
void shuffle(Ran3State& gen, AddoneTables<Real>& t, std::int32_t nj) {
  for (std::int32_t i = 0; i < nj; ++i) {
    const float ran1 = draw(gen);
    const auto k = static_cast<std::int32_t>(static_cast<double>(nj) * static_cast<double>(ran1));
    std::swap(t.ijp[i], t.ijp[k]);
    std::swap(t.rp[i], t.rp[k]);
  }
}

// The trials of one candidate j, rj from the centre: up to itmax random
// points of its contact circle, the first free one placed in p. A candidate
// too close to the centre to be reached is skipped without a draw.
template <class Real>
bool candidate_trials(PlainSearch, const GrowingCluster<Real>& g, AddoneTables<Real>&,
                      Ran3State& gen, Centres<Real> cluster, std::int32_t j, Real rj,
                      const Target<Real>& at, Point3T<Real>& p) {
  if (at.rn + rj < Real(2)) return false;
  const ContactCircle<Real> circle = contact_circle(cluster[j], rj, at.rn, at.rn2);
  for (std::int32_t it = 0; it < itmax; ++it) {
    const Point3T<Real> q = circle_point(circle, azimuth<Real>(draw(gen)));
    if (!overlaps(g, cluster, q)) {
      p = q;
      return true;
    }
  }
  return false;
}

// The same trials, each draw made, with the azimuths that neighbours
// certainly block counted as failed without forming their points, and a
// candidate whose whole circle is blocked given up after skipping its
// draws.
template <class Real>
bool candidate_trials(IndexedSearch, const GrowingCluster<Real>& g, AddoneTables<Real>& t,
                      Ran3State& gen, Centres<Real> cluster, std::int32_t j, Real rj,
                      const Target<Real>& at, Point3T<Real>& p) {
  if (at.rn + rj < Real(2)) return false;
  const Point3T<Real>& pj = cluster[j];
  const ContactCircle<Real> circle = contact_circle(pj, rj, at.rn, at.rn2);
  const std::span<const std::int32_t> near_j = gather_near(g, t, cluster, pj);
  arcs_build(t.arcs, circle, cluster, near_j);
  if (arcs_cover(t.arcs, azimuth<Real>(ran3_lowest), azimuth<Real>(ran3_highest))) {
    ran3_skip(gen, itmax);
    return false;
  }
  for (std::int32_t it = 0; it < itmax; ++it) {
    const Real phi = azimuth<Real>(draw(gen));
    if (arcs_blocked(t.arcs, phi)) continue;
    const Point3T<Real> q = circle_point(circle, phi);
    if (!overlaps_near(g, cluster, near_j, j, q)) {
      p = q;
      return true;
    }
  }
  return false;
}

// Failed pass: the search moves a little farther out and the user is told.
// Returns true when no later pass can place the monomer, so that the
// search is given up: from beyond rmax + 2 no monomer is a candidate any
// more; when the cluster holds monomers without real positions (a law whose
// radius of gyration overflows builds one) no distance is known to reach a
// monomer; and when rn no longer grows (at a size where 0.01 is lost in its
// rounding) the passes come back to the same distance again and again.
template <class Real>
bool failed_pass(Target<Real>& at, std::int32_t np3, std::int32_t nj,
                 std::int32_t& passes_in_place, aggregate::Events& events) {
  const Real before = at.rn;
  at.rn = at.rn + static_cast<Real>(0.01);
  at.rn2 = at.rn * at.rn;
  tell_not_fit(events, np3, at);
  if (!(at.rn > before)) ++passes_in_place;
  return at.rn - at.rmax > Real(2) ||
         (nj == 0 && !(std::isfinite(at.rmax) && std::isfinite(at.rn))) ||
         passes_in_place == passes_in_place_limit;
}

// Store the new monomer and recentre: the centroid's sums run over the
// monomers in index order, the new one last. The cells follow the shift,
// or take the cluster once it is large enough.
template <class Search, class Real>
void recentre_grown(GrowingCluster<Real>& g, std::span<Point3T<Real>> xp, std::int32_t nptot,
                    const Point3T<Real>& p) {
  const std::int32_t np3 = nptot + 1;
  xp[nptot] = p;
  const std::span<Point3T<Real>> grown = xp.first(static_cast<std::size_t>(np3));
  const auto n = static_cast<Real>(np3);
  const Point3T<Real> shift{(g.measures.sx + p.x) / n, (g.measures.sy + p.y) / n,
                            (g.measures.sz + p.z) / n};
  recentre<Real>(g.measures, grown, shift.x, shift.y, shift.z);
  if constexpr (Search::indexed) {
    if (g.grid_in_use) {
      const Real extent = std::sqrt(g.measures.r2_max) + Real(1);
      if (grid_follow_shift(g.grid, shift, extent)) {
        grid_insert<Real>(g.grid, grown, nptot);
      } else {
        grid_build<Real>(g.grid, grown, np3);
      }
    } else if (np3 >= grid_threshold) {
      g.grid_in_use = true;
      grid_build<Real>(g.grid, grown, np3);
    }
  }
}

}  // namespace

// The point at centre distance 2 from the farthest monomer on the line
// from the centre through it is formed in double and rounded to Real; where
// the overlap test refuses it (the rounding at the cluster's size), it
// moves outward along that line by the smallest distance that the test
// lets through, found to one unit in the last place of its coordinates.
// Moving outward only takes the point away from every monomer, since none
// lies farther out along that line than the farthest one.
template <class Real>
Point3T<Real> beyond_farthest(const GrowingCluster<Real>& g, Centres<Real> cluster, Real rmax,
                              Real rn) {
  const typename GrowingCluster<Real>::Measures& m = g.measures;
  if (std::isfinite(rmax) && rmax > Real(0)) {
    std::size_t j = 0;
    while (j + 1 < cluster.size() && !(m.r2[j] == m.r2_max)) ++j;
    const double x = cluster[j].x, y = cluster[j].y, z = cluster[j].z;
    const double r = std::sqrt(x * x + y * y + z * z);
    const double ux = x / r, uy = y / r, uz = z / r;
    // The point 2 + t from the farthest monomer, t >= 0. A coordinate
    // beyond the range of Real becomes an infinity, which is never free.
    const auto coordinate = [](double v) {
      constexpr double top = std::numeric_limits<Real>::max();
      if (v > top) return std::numeric_limits<Real>::infinity();
      if (v < -top) return -std::numeric_limits<Real>::infinity();
      return static_cast<Real>(v);
    };
    const auto at = [&](double t) {
      const double d = 2.0 + t;
      return Point3T<Real>{coordinate(x + d * ux), coordinate(y + d * uy), coordinate(z + d * uz)};
    };
    const auto free = [&](double t) { return !overlaps(g, cluster, at(t)); };
    if (std::isfinite(r) && r > 0.0) {
      if (free(0.0)) return at(0.0);
      // The spacing of Real at the point's size: the smallest move that
      // changes its coordinates. Widen by doubling steps until the test
      // lets the point through, then close in on the first free distance.
      const double step = std::ldexp(1.0, std::ilogb(r + 2.0) + 1 - std::numeric_limits<Real>::digits);
      double lo = 0.0, hi = step;
      for (int k = 0; k < 200 && !free(hi); ++k) {
        lo = hi;
        hi = hi + hi;
      }
      if (free(hi)) {
        while (hi - lo > step) {
          const double mid = lo + std::floor((hi - lo) / (2.0 * step)) * step;
          if (free(mid)) hi = mid; else lo = mid;
        }
        return at(hi);
      }
    }
  }
  return Point3T<Real>{Real(0), Real(0), rn};
}

template <class Search, class Real>
void grow_start(GrowingCluster<Real>& g, std::span<Point3T<std::type_identity_t<Real>>> cluster) {
  recentre<Real>(g.measures, cluster, Real(0), Real(0), Real(0));
  const auto n = static_cast<std::int32_t>(cluster.size());
  g.grid_in_use = Search::indexed && n >= grid_threshold;
  if (g.grid_in_use) grid_build<Real>(g.grid, cluster, n);
}

template <class Search, class Real>
void addone(GrowingCluster<Real>& g, AddoneTables<Real>& t, Ran3State& gen,
            aggregate::Events& events, const std::int32_t& nptot,
            std::span<Point3T<std::type_identity_t<Real>>> xp,
            const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df) {
  const Centres<Real> cluster = xp.first(static_cast<std::size_t>(nptot));
  const std::int32_t np3 = nptot + 1;
  Target<Real> at = target_distance<Real>(g.measures, nptot, rkf1, df, events);
  Point3T<Real> p{};
  std::int32_t passes_in_place = 0;  // failed passes that did not carry rn farther out
  for (bool placed = false; !placed;) {
    const std::int32_t nj = candidates<Real>(Search{}, g.measures, nptot, at.rn, t);
    shuffle(gen, t, nj);
    for (std::int32_t ij = 0; ij < nj && !placed; ++ij) {
      placed = candidate_trials<Real>(Search{}, g, t, gen, cluster, t.ijp[ij], t.rp[ij], at, p);
    }
    if (!placed && failed_pass(at, np3, nj, passes_in_place, events)) {
      p = beyond_farthest<Real>(g, cluster, at.rmax, at.rn);
      events.monomer_beyond_farthest(np3);
      placed = true;
    }
  }
  recentre_grown<Search, Real>(g, xp, nptot, p);
}

template Point3T<float> beyond_farthest<float>(const GrowingCluster<float>&, Centres<float>,
                                                float, float);
template Point3T<double> beyond_farthest<double>(const GrowingCluster<double>&, Centres<double>,
                                                 double, double);

#define AGGREGATE_ADDONE(Search, Real)                                                         \
  template void grow_start<Search, Real>(GrowingCluster<Real>&, std::span<Point3T<Real>>);     \
  template void addone<Search, Real>(GrowingCluster<Real>&, AddoneTables<Real>&, Ran3State&,   \
                                     aggregate::Events&, const std::int32_t&,                  \
                                     std::span<Point3T<Real>>, const Real&, const Real&);
AGGREGATE_ADDONE(IndexedSearch, float)
AGGREGATE_ADDONE(PlainSearch, float)
AGGREGATE_ADDONE(IndexedSearch, double)
AGGREGATE_ADDONE(PlainSearch, double)
#undef AGGREGATE_ADDONE

}  // namespace aggregate::detail
