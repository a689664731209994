#include "aggregation/addone.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "aggregate/aggregate.h"
#include "aggregation/candidate_band.h"
#include "aggregation/fractal_law.h"
#include "aggregation/monomer_sizes.h"
#include "aggregation/search_mode.h"
#include "geometry/near_pairs.h"
#include "geometry/shift_pass.h"

namespace aggregate::detail {

// Every operation below is arithmetic of the working precision Real,
// rounded as it goes: 32-bit floats in the reference aggregation, doubles
// in the refined one; only the law's power is taken in double either way.
// Each stage is one step of the procedure: measures and target distance,
// candidates, shuffle, the trials of one candidate, the failed pass, and
// the recentring of the grown cluster. Sizes is the view of the monomers'
// sizes (monomer_sizes.h): for equal spheres every contact distance is 2
// and every bound a constant.

namespace {

constexpr std::int32_t itmax = 20000;  // trial points per contact candidate
constexpr std::int32_t free_batch = 16;  // trial points formed at once
// Failed passes of one call that leave rn where it was, after which the
// search is given up.
constexpr std::int32_t passes_in_place_limit = 1000;

template <class Real>
Real overlap_distance2(const Point3T<Real>& p, const Point3T<Real>& q) {
  const Real dx = q.x - p.x;
  const Real dy = q.y - p.y;
  const Real dz = q.z - p.z;
  return dx * dx + dy * dy + dz * dz;
}

// A trial point overlaps when some monomer centre lies closer than the
// contact distance: squared distance below the overlap bound. A point
// without real coordinates counts as overlapping, so it is never accepted.
template <class Real, class Sizes>
bool overlaps(const GrowingCluster<Real>& g, Centres<Real> cluster, const Point3T<Real>& q,
              const Sizes& sizes) {
  if (!finite_point(q)) return true;
  if (!g.grid_in_use) {
    for (const Point3T<Real>& p : cluster) {
      const auto i = static_cast<std::int32_t>(&p - cluster.data());
      if (overlap_distance2(p, q) < sizes.overlap_bound(i)) return true;
    }
    return false;
  }
  const auto clear = [&](std::int32_t i) {
    return !(overlap_distance2(cluster[i], q) < sizes.overlap_bound(i));
  };
  if (!grid_visit(g.grid, q, sizes.contact_reach(), clear, sizes.inverse_width(g.grid))) {
    return true;
  }
  for (const std::int32_t i : sizes.large()) {
    if (overlap_distance2(cluster[i], q) < sizes.overlap_bound(i)) return true;
  }
  return false;
}

// Whether a trial point about contact(j) from candidate j overlaps, by the
// monomers gathered near j. A monomer that overlaps the point lies within
// the contact reach of it, so within the near reach of j whenever the point
// is within the near reach less the contact reach of j; the candidate
// itself, the likeliest to block, is tried first. A point farther from j
// (only rounding of a huge cluster can put it there) is tested by the
// whole search.
template <class Real, class Sizes>
bool overlaps_near(const GrowingCluster<Real>& g, Centres<Real> cluster,
                   std::span<const std::int32_t> near_j, std::int32_t j, const Point3T<Real>& q,
                   const Sizes& sizes) {
  if (!finite_point(q)) return true;
  const Point3T<Real>& pj = cluster[j];
  if (overlap_distance2(pj, q) < sizes.overlap_bound(j)) return true;
  const double dx = double{q.x} - pj.x, dy = double{q.y} - pj.y, dz = double{q.z} - pj.z;
  const double inner = sizes.inner_reach(j);
  if (!(dx * dx + dy * dy + dz * dz <= inner * inner)) return overlaps(g, cluster, q, sizes);
  for (const std::int32_t& i : near_j) {
    const auto k = static_cast<std::size_t>(&i - near_j.data());
    if (overlap_distance2(cluster[i], q) < sizes.near_bound(k, i)) return true;
  }
  return false;
}

// The monomers near candidate j (each i within near_reach(j, i) of it),
// gathered for the blocked arcs, each once: the large ones from their list,
// the others from the cells.
template <class Real, class Sizes>
std::span<const std::int32_t> gather_near(const GrowingCluster<Real>& g, AddoneTables<Real>& t,
                                          Centres<Real> cluster, std::int32_t j,
                                          const Sizes& sizes) {
  const Point3T<Real>& p = cluster[j];
  std::size_t n = 0;
  auto take = [&](std::int32_t i) {
    const Point3T<Real>& q = cluster[i];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    const double reach = sizes.near_reach(j, i);
    // Written every time and counted only when near: no branch to mispredict.
    t.near[n] = i;
    n += dx * dx + dy * dy + dz * dz <= reach * reach ? 1 : 0;
    return true;
  };
  if (g.grid_in_use) {
    grid_visit(
        g.grid, p, sizes.near_reach(j),
        [&](std::int32_t i) { return sizes.is_large(i) || take(i); },
        sizes.inverse_width(g.grid));
    for (const std::int32_t i : sizes.large()) take(i);
  } else {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(cluster.size()); ++i) take(i);
  }
  return std::span<const std::int32_t>(t.near).first(n);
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
template <class Real, class Sizes>
Target<Real> target_distance(const typename GrowingCluster<Real>::Measures& m, std::int32_t nptot,
                             Real rkf1, Real df, aggregate::Events& events, const Sizes& sizes) {
  Target<Real> t;
  const Real rgn2 = sizes.rg2(m, nptot);
  t.rgn = std::sqrt(rgn2);
  t.rmax = std::sqrt(m.r2_max);
  const std::int32_t np3 = nptot + 1;
  const Real rg3 = rg_law(np3, rkf1, df);
  t.rn2 = sizes.target2(m, nptot, rg3, rgn2);
  t.rn = std::sqrt(t.rn2);
  if (!std::isnan(t.rn) && !sizes.may_be_beyond(t.rn - t.rmax)) return t;
  const Real far = sizes.farthest_contact(m, nptot);
  const Real clamp = sizes.reach_clamp(far);
  if (std::isnan(t.rn)) {
    // The cluster is already wider than the law allows for np3 monomers:
    // no distance reaches the target, so the monomer goes just outside the
    // farthest one, and the user is told.
    t.rn = t.rmax + clamp;
    t.rn2 = t.rn * t.rn;
    tell_not_fit(events, np3, t);
  }
  // Beyond rmax + 2 (the farthest monomer's contact distance) it cannot be
  // touched; for equal spheres nothing can.
  if (t.rn - t.rmax > far) {
    t.rn = t.rmax + clamp;
    t.rn2 = t.rn * t.rn;
  }
  return t;
}

// Candidates: the monomers that a point at distance rn can touch, in index
// order, with their distances from the centre. The complete test forms
// every distance; the indexed one compares squared distances with the band
// of those within the contact distance of the ordinary monomers (for equal
// spheres, the same list) and keeps the ones within their own, with the
// large monomers that are.
template <class Real, class Sizes>
std::int32_t candidates(PlainSearch, const typename GrowingCluster<Real>::Measures& m,
                        std::int32_t nptot, Real rn, AddoneTables<Real>& t, const Sizes& sizes) {
  std::int32_t nj = 0;
  for (std::int32_t j = 0; j < nptot; ++j) {
    const Real rj = std::sqrt(m.r2[j]);
    if (std::fabs(rn - rj) <= sizes.contact(j)) {
      t.ijp[nj] = j;
      t.rp[nj] = rj;
      ++nj;
    }
  }
  return nj;
}

template <class Real, class Sizes>
std::int32_t candidates(IndexedSearch, const typename GrowingCluster<Real>::Measures& m,
                        std::int32_t nptot, Real rn, AddoneTables<Real>& t, const Sizes& sizes) {
  const Band<Real> band = band_within(rn, sizes.band_reach());
  const std::int32_t nj = band_members<Real>(
      std::span<const Real>(m.r2).first(static_cast<std::size_t>(nptot)), band, t.ijp.data());
  for (std::int32_t k = 0; k < nj; ++k) t.rp[k] = std::sqrt(m.r2[t.ijp[k]]);

  return sizes.only_touchable(t, nj, rn, m);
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

// The contact circle of candidate j, rj from the centre, for the target at.
template <class Real, class Sizes>
ContactCircle<Real> circle_of(Centres<Real> cluster, std::int32_t j, Real rj,
                              const Target<Real>& at, const Sizes& sizes) {
  const Real s = sizes.contact(j);
  return contact_circle(cluster[j], rj, at.rn, at.rn2, s * s);
}

// The trials of one candidate j, rj from the centre: up to itmax random
// points of its contact circle, the first free one placed in p. A candidate
// too close to the centre to be reached is skipped without a draw.
template <class Real, class Sizes>
bool candidate_trials(PlainSearch, const GrowingCluster<Real>& g, AddoneTables<Real>&,
                      Ran3State& gen, Centres<Real> cluster, std::int32_t j, Real rj,
                      const Target<Real>& at, Point3T<Real>& p, const Sizes& sizes) {
  if (at.rn + rj < sizes.contact(j)) return false;
  const ContactCircle<Real> circle = circle_of(cluster, j, rj, at, sizes);
  for (std::int32_t it = 0; it < itmax; ++it) {
    const Point3T<Real> q = circle_point(circle, azimuth<Real>(draw(gen)));
    if (!overlaps(g, cluster, q, sizes)) {
      p = q;
      return true;
    }
  }
  return false;
}

// The trial points of the free azimuths f0..f1 of a round and their
// squared distances from the candidate pj, each formed as circle_point and
// overlap_distance2 form it (the loops over the points run in vectors).
template <class Real>
void free_points(AddoneTables<Real>& t, const Point3T<Real>& pj, const ContactCircle<Real>& circle,
                 std::int32_t f0, std::int32_t f1) {
  for (std::int32_t f = f0; f < f1; ++f) {
    const Real phi = t.phi[t.free[f]];
    t.cos_phi[f] = std::cos(phi);
    t.sin_phi[f] = std::sin(phi);
  }
  for (std::int32_t f = f0; f < f1; ++f) {
    const Point3T<Real> q = circle_point_at(circle, t.cos_phi[f], t.sin_phi[f]);
    t.qx[f] = q.x;
    t.qy[f] = q.y;
    t.qz[f] = q.z;
    t.d2[f] = overlap_distance2(pj, q);
  }
}

// One round of `count` trials of candidate j from the generator: their
// draws taken ahead, the azimuths that neighbours certainly block counted
// as failed without forming their points, the points of the others formed
// and tested in order. The first free one is placed in p and the generator
// left behind its draw; else behind the round.
template <class Real, class Sizes>
bool trial_round_of(const GrowingCluster<Real>& g, AddoneTables<Real>& t, Ran3State& gen,
                    Centres<Real> cluster, std::span<const std::int32_t> near_j, std::int32_t j,
                    const ContactCircle<Real>& circle, std::int32_t count, Point3T<Real>& p,
                    const Sizes& sizes) {
  Ran3State ahead = gen;
  ran3_draw_entries(ahead, t.draws.data(), count);
  for (std::int32_t k = 0; k < count; ++k) {
    t.phi[k] = azimuth<Real>(ran3_entry_value(t.draws[k]));
  }
  const std::int32_t nfree =
      arcs_free(t.arcs, std::span<const Real>(t.phi).first(count), t.free.data());
  const Real self_bound = sizes.overlap_bound(j);
  for (std::int32_t f = 0; f < nfree; ++f) {
    // The candidate itself, the likeliest to block, asked first of a few
    // points at once (overlaps_near asks it first too): the points are
    // formed a few at a time, as the first free one often joins.
    if (f % free_batch == 0) free_points(t, cluster[j], circle, f, std::min(nfree, f + free_batch));
    if (t.d2[f] < self_bound) continue;
    const Point3T<Real> q{t.qx[f], t.qy[f], t.qz[f]};
    if (!overlaps_near(g, cluster, near_j, j, q, sizes)) {
      p = q;
      ran3_skip(gen, t.free[f] + 1);
      return true;
    }
  }
  gen = ahead;
  return false;
}

// The same trials, with a candidate whose whole circle is blocked given up
// after skipping its draws, and the others made in rounds (trial_round_of):
// the draws the same, and the generator left where the trials one by one
// would leave it.
template <class Real, class Sizes>
bool candidate_trials(IndexedSearch, const GrowingCluster<Real>& g, AddoneTables<Real>& t,
                      Ran3State& gen, Centres<Real> cluster, std::int32_t j, Real rj,
                      const Target<Real>& at, Point3T<Real>& p, const Sizes& sizes) {
  if (at.rn + rj < sizes.contact(j)) return false;
  const ContactCircle<Real> circle = circle_of(cluster, j, rj, at, sizes);
  const std::span<const std::int32_t> near_j = gather_near(g, t, cluster, j, sizes);
  sizes.bound_near(near_j);
  sizes.arcs(t.arcs, circle, cluster, near_j);
  if (arcs_cover(t.arcs, azimuth<Real>(ran3_lowest), azimuth<Real>(ran3_highest))) {
    ran3_skip(gen, itmax);
    return false;
  }
  for (std::int32_t it = 0; it < itmax; it += trial_round) {
    const std::int32_t count = std::min(trial_round, itmax - it);
    if (trial_round_of(g, t, gen, cluster, near_j, j, circle, count, p, sizes)) return true;
  }
  return false;
}

// Failed pass: the search moves a little farther out and the user is told.
// Returns true when no later pass can place the monomer, so that the
// search is given up: from beyond rmax plus the largest contact distance no
// monomer is a candidate any more (nor, for sized spheres, from beyond
// rmax when none was); when the cluster holds monomers without real
// positions (a law whose radius of gyration overflows builds one) no
// distance is known to reach a monomer; and when rn no longer grows (at a
// size where 0.01 is lost in its rounding) the passes come back to the same
// distance again and again.
template <class Real, class Sizes>
bool failed_pass(Target<Real>& at, std::int32_t np3, std::int32_t nj,
                 std::int32_t& passes_in_place, aggregate::Events& events, const Sizes& sizes) {
  const Real before = at.rn;
  at.rn = at.rn + static_cast<Real>(0.01);
  at.rn2 = at.rn * at.rn;
  tell_not_fit(events, np3, at);
  if (!(at.rn > before)) ++passes_in_place;
  return at.rn - at.rmax > sizes.largest_contact() ||
         sizes.out_of_candidates(nj, before, at.rmax) ||
         (nj == 0 && !(std::isfinite(at.rmax) && std::isfinite(at.rn))) ||
         passes_in_place == passes_in_place_limit;
}

// Store the new monomer and recentre: the centroid's sums run over the
// monomers in index order, the new one last. The cells follow the shift,
// or take the cluster once it is large enough.
template <class Search, class Real, class Sizes>
void recentre_grown(GrowingCluster<Real>& g, std::span<Point3T<Real>> xp, std::int32_t nptot,
                    const Point3T<Real>& p, const Sizes& sizes) {
  const std::int32_t np3 = nptot + 1;
  xp[nptot] = p;
  const std::span<Point3T<Real>> grown = xp.first(static_cast<std::size_t>(np3));
  const Point3T<Real> shift = sizes.grown_centre(g.measures, p, np3);
  sizes.measure(g.measures, grown, shift);
  if constexpr (Search::indexed) {
    if (g.grid_in_use) {
      const Real extent = std::sqrt(g.measures.r2_max) + Real(1);
      if (grid_follow_shift(g.grid, shift, extent)) {
        grid_insert<Real>(g.grid, grown, nptot);
      } else {
        grid_build<Real>(g.grid, grown, np3, sizes.cell_width());
      }
    } else if (np3 >= grid_threshold) {
      g.grid_in_use = true;
      grid_build<Real>(g.grid, grown, np3, sizes.cell_width());
    }
  }
}

// beyond_farthest. The point at the contact distance (2 for equal spheres)
// from the farthest monomer on the line
// from the centre through it is formed in double and rounded to Real; where
// the overlap test refuses it (the rounding at the cluster's size), it
// moves outward along that line by the smallest distance that the test
// lets through, found to one unit in the last place of its coordinates.
// Moving outward only takes the point away from every monomer, since none
// lies farther out along that line than the farthest one.
template <class Real, class Sizes>
Point3T<Real> farthest_tip(const GrowingCluster<Real>& g, Centres<Real> cluster, Real rmax, Real rn,
                           const Sizes& sizes) {
  const typename GrowingCluster<Real>::Measures& m = g.measures;
  if (std::isfinite(rmax) && rmax > Real(0)) {
    const std::size_t j = first_farthest(m, cluster.size());
    const double x = cluster[j].x, y = cluster[j].y, z = cluster[j].z;
    const double r = std::sqrt(x * x + y * y + z * z);
    const double ux = x / r, uy = y / r, uz = z / r;
    const double s = sizes.contact(static_cast<std::int32_t>(j));
    // The point s + t from the farthest monomer, t >= 0, s its contact
    // distance. A coordinate beyond the range of Real becomes an infinity,
    // which is never free.
    const auto coordinate = [](double v) {
      constexpr double top = std::numeric_limits<Real>::max();
      if (v > top) return std::numeric_limits<Real>::infinity();
      if (v < -top) return -std::numeric_limits<Real>::infinity();
      return static_cast<Real>(v);
    };
    const auto at = [&](double t) {
      const double d = s + t;
      return Point3T<Real>{coordinate(x + d * ux), coordinate(y + d * uy), coordinate(z + d * uz)};
    };
    const auto free = [&](double t) { return !overlaps(g, cluster, at(t), sizes); };
    if (std::isfinite(r) && r > 0.0) {
      if (free(0.0)) return at(0.0);
      // The spacing of Real at the point's size: the smallest move that
      // changes its coordinates. Widen by doubling steps until the test
      // lets the point through, then close in on the first free distance.
      const double step = std::ldexp(1.0, std::ilogb(r + s) + 1 - std::numeric_limits<Real>::digits);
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

}  // namespace

template <class Real, class Spheres>
Point3T<Real> beyond_farthest(const GrowingCluster<Real>& g, Centres<Real> cluster, Real rmax,
                              Real rn, const Spheres& spheres) {
  const auto nptot = static_cast<std::int32_t>(cluster.size());
  return farthest_tip<Real>(g, cluster, rmax, rn, monomer_sizes<Real>(spheres, nptot));
}

template <class Search, class Real, class Spheres>
void grow_start(GrowingCluster<Real>& g, std::span<Point3T<std::type_identity_t<Real>>> cluster,
                const Spheres& spheres) {
  measure_cluster(spheres, g.measures, cluster, Point3T<Real>{Real(0), Real(0), Real(0)});
  start_large(spheres, cluster.size());
  const auto n = static_cast<std::int32_t>(cluster.size());
  g.grid_in_use = Search::indexed && n >= grid_threshold;
  if (g.grid_in_use) grid_build<Real>(g.grid, cluster, n, grower_cell_width(spheres));
}

template <class Search, class Real, class Spheres>
void addone(GrowingCluster<Real>& g, AddoneTables<Real>& t, Ran3State& gen,
            aggregate::Events& events, const std::int32_t& nptot,
            std::span<Point3T<std::type_identity_t<Real>>> xp,
            const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df,
            const Spheres& spheres) {
  const auto sizes = monomer_sizes<Real>(spheres, nptot);
  const Centres<Real> cluster = xp.first(static_cast<std::size_t>(nptot));
  const std::int32_t np3 = nptot + 1;
  Target<Real> at = target_distance<Real>(g.measures, nptot, rkf1, df, events, sizes);
  Point3T<Real> p{};
  std::int32_t passes_in_place = 0;  // failed passes that did not carry rn farther out
  for (bool placed = false; !placed;) {
    const std::int32_t nj = candidates<Real>(Search{}, g.measures, nptot, at.rn, t, sizes);
    shuffle(gen, t, nj);
    for (std::int32_t ij = 0; ij < nj && !placed; ++ij) {
      placed = candidate_trials<Real>(Search{}, g, t, gen, cluster, t.ijp[ij], t.rp[ij], at, p,
                                      sizes);
    }
    if (!placed && failed_pass(at, np3, nj, passes_in_place, events, sizes)) {
      p = farthest_tip<Real>(g, cluster, at.rmax, at.rn, sizes);
      events.monomer_beyond_farthest(np3);
      placed = true;
    }
  }
  recentre_grown<Search, Real>(g, xp, nptot, p, sizes);
}

template Point3T<float> beyond_farthest<float, EqualSpheres>(const GrowingCluster<float>&,
                                                             Centres<float>, float, float,
                                                             const EqualSpheres&);
template Point3T<double> beyond_farthest<double, EqualSpheres>(const GrowingCluster<double>&,
                                                               Centres<double>, double, double,
                                                               const EqualSpheres&);
template Point3T<double> beyond_farthest<double, SizedSpheres>(const GrowingCluster<double>&,
                                                               Centres<double>, double, double,
                                                               const SizedSpheres&);

#define AGGREGATE_ADDONE(Search, Real, Spheres)                                                 \
  template void grow_start<Search, Real, Spheres>(GrowingCluster<Real>&,                       \
                                                  std::span<Point3T<Real>>, const Spheres&);   \
  template void addone<Search, Real, Spheres>(GrowingCluster<Real>&, AddoneTables<Real>&,      \
                                              Ran3State&, aggregate::Events&,                  \
                                              const std::int32_t&, std::span<Point3T<Real>>,   \
                                              const Real&, const Real&, const Spheres&);
AGGREGATE_ADDONE(IndexedSearch, float, EqualSpheres)
AGGREGATE_ADDONE(PlainSearch, float, EqualSpheres)
AGGREGATE_ADDONE(IndexedSearch, double, EqualSpheres)
AGGREGATE_ADDONE(PlainSearch, double, EqualSpheres)
AGGREGATE_ADDONE(IndexedSearch, double, SizedSpheres)
AGGREGATE_ADDONE(PlainSearch, double, SizedSpheres)
#undef AGGREGATE_ADDONE

}  // namespace aggregate::detail
