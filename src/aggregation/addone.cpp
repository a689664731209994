#include "aggregation/addone.h"

#include <cmath>
#include <utility>

#include "aggregate/aggregate.h"
#include "aggregation/candidate_band.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/near_pairs.h"

// A single-precision routine: every operation below is 32-bit float
// arithmetic, rounded as it goes; only the law's power is taken in double.
// Each stage is one step of the procedure: measures and target distance,
// candidates, shuffle, the trials of one candidate, the failed pass, and
// the recentring of the grown cluster.

namespace {

using Measures = GrowingCluster::Measures;

constexpr std::int32_t itmax = 20000;  // trial points per contact candidate
// Failed passes of one call that leave rn where it was, or bring it back,
// after which the search is given up.
constexpr std::int32_t passes_in_place_limit = 1000;

// Monomers farther than this from a candidate cannot block its circle: its
// points lie about 2 from the candidate, and blocking takes less than 2.
constexpr double near_reach = 4.5;

float radius2(const Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

float overlap_distance2(const Point3& p, const Point3& q) {
  const float dx = q.x - p.x;
  const float dy = q.y - p.y;
  const float dz = q.z - p.z;
  return dx * dx + dy * dy + dz * dz;
}

// A trial point overlaps when some monomer centre lies closer than the
// contact distance: squared distance below 3.999. A point without real
// coordinates counts as overlapping, so it is never accepted.
bool overlaps(const GrowingCluster& g, std::span<const Point3> cluster, const Point3& q) {
  if (!finite_point(q)) return true;
  if (!g.grid_in_use) {
    for (const Point3& p : cluster) {
      if (overlap_distance2(p, q) < 3.999f) return true;
    }
    return false;
  }
  return !grid_visit(g.grid, q, contact_reach,
                     [&](std::int32_t i) { return !(overlap_distance2(cluster[i], q) < 3.999f); });
}

// Whether a trial point about 2 from candidate j overlaps, by the monomers
// gathered near j. A monomer that overlaps the point lies within the contact
// reach of it, so within near_reach of j whenever the point is within
// near_reach - contact_reach of j; the candidate itself, the likeliest to
// block, is tried first. A point farther from j (only rounding of a huge
// cluster can put it there) is tested by the whole search.
bool overlaps_near(const GrowingCluster& g, std::span<const Point3> cluster,
                   std::span<const std::int32_t> near_j, std::int32_t j, const Point3& q) {
  if (!finite_point(q)) return true;
  const Point3& pj = cluster[j];
  if (overlap_distance2(pj, q) < 3.999f) return true;
  const double dx = double{q.x} - pj.x, dy = double{q.y} - pj.y, dz = double{q.z} - pj.z;
  constexpr double inner = near_reach - contact_reach;
  if (!(dx * dx + dy * dy + dz * dz <= inner * inner)) return overlaps(g, cluster, q);
  for (const std::int32_t i : near_j) {
    if (overlap_distance2(cluster[i], q) < 3.999f) return true;
  }
  return false;
}

// The monomers within near_reach of centre p, gathered for the blocked arcs.
std::span<const std::int32_t> gather_near(const GrowingCluster& g, AddoneTables& t,
                                          std::span<const Point3> cluster, const Point3& p) {
  std::size_t n = 0;
  auto take = [&](std::int32_t i) {
    const Point3& q = cluster[i];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    if (dx * dx + dy * dy + dz * dz <= near_reach * near_reach) t.near[n++] = i;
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
// measures the cluster as it stands. (Each squared distance is stored after
// the centre's last use: a float store the compiler cannot tell from the
// centre's own would make it read the centre again.)
void recentre(Measures& m, std::span<Point3> cluster, float x0, float y0, float z0) {
  float r2_sum = 0.0f, r2_max = 0.0f, sx = 0.0f, sy = 0.0f, sz = 0.0f;
  std::size_t i = 0;
  for (Point3& p : cluster) {
    p.x = p.x - x0;
    p.y = p.y - y0;
    p.z = p.z - z0;
    const float ri = radius2(p);
    r2_sum = r2_sum + ri;
    if (ri > r2_max) r2_max = ri;
    sx = sx + p.x;
    sy = sy + p.y;
    sz = sz + p.z;
    m.r2[i++] = ri;
  }
  m.r2_sum = r2_sum;
  m.r2_max = r2_max;
  m.sx = sx;
  m.sy = sy;
  m.sz = sz;
}

// Where the passes of one call search: the target distance rn from the
// centre and its square as carried, with the cluster's radius of gyration
// rgn (for the messages) and the distance rmax of its farthest monomer.
struct Target {
  float rn = 0.0f, rn2 = 0.0f;
  float rgn = 0.0f, rmax = 0.0f;
};

// Measures and target distance: the distance at which the new monomer gives
// the grown cluster the law's radius of gyration, and the reach clamp, once
// per call.
Target target_distance(const Measures& m, std::int32_t nptot, float rkf1, float df,
                       aggregate::Events& events) {
  Target t;
  const float rgn2 = m.r2_sum / static_cast<float>(nptot);
  t.rgn = std::sqrt(rgn2);
  t.rmax = std::sqrt(m.r2_max);
  const std::int32_t np3 = nptot + 1;
  const float rg3 = rg_law(np3, rkf1, df);
  t.rn2 = static_cast<float>(np3) *
          (static_cast<float>(np3) / static_cast<float>(nptot) * rg3 * rg3 - rgn2);
  t.rn = std::sqrt(t.rn2);
  if (std::isnan(t.rn)) {
    // The cluster is already wider than the law allows for np3 monomers:
    // no distance reaches the target, so the monomer goes just outside the
    // farthest one, and the user is told.
    t.rn = t.rmax + 1.8f;
    t.rn2 = t.rn * t.rn;
    events.monomer_not_fit(np3, t.rn, t.rgn);
  }
  // Beyond rmax + 2 nothing can be touched.
  if (t.rn - t.rmax > 2.0f) {
    t.rn = t.rmax + 1.8f;
    t.rn2 = t.rn * t.rn;
  }
  return t;
}

// Candidates: the monomers that a point at distance rn can touch, in index
// order, with their distances from the centre. The complete test forms
// every distance; the indexed one compares squared distances with the band
// of those that pass it, the same list.
std::int32_t candidates(PlainSearch, const Measures& m, std::int32_t nptot, float rn,
                        AddoneTables& t) {
  std::int32_t nj = 0;
  for (std::int32_t j = 0; j < nptot; ++j) {
    const float rj = std::sqrt(m.r2[j]);
    if (touchable(rn, rj)) {
      t.ijp[nj] = j;
      t.rp[nj] = rj;
      ++nj;
    }
  }
  return nj;
}

std::int32_t candidates(IndexedSearch, const Measures& m, std::int32_t nptot, float rn,
                        AddoneTables& t) {
  const Band band = touchable_band(rn);
  std::int32_t nj = 0;
  for (std::int32_t j = 0; j < nptot; ++j) {
    const float r2 = m.r2[j];
    if (r2 >= band.lo && r2 <= band.hi) {
      t.ijp[nj] = j;
      t.rp[nj] = std::sqrt(r2);
      ++nj;
    }
  }
  return nj;
}

// Shuffle: one draw per candidate, the partner may be the entry itself.
void shuffle(Ran3State& gen, AddoneTables& t, std::int32_t nj) {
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
bool candidate_trials(PlainSearch, const GrowingCluster& g, AddoneTables&, Ran3State& gen,
                      std::span<const Point3> cluster, std::int32_t j, float rj,
                      const Target& at, Point3& p) {
  if (at.rn + rj < 2.0f) return false;
  const ContactCircle circle = contact_circle(cluster[j], rj, at.rn, at.rn2);
  for (std::int32_t it = 0; it < itmax; ++it) {
    const Point3 q = circle_point(circle, azimuth(draw(gen)));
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
bool candidate_trials(IndexedSearch, const GrowingCluster& g, AddoneTables& t, Ran3State& gen,
                      std::span<const Point3> cluster, std::int32_t j, float rj,
                      const Target& at, Point3& p) {
  if (at.rn + rj < 2.0f) return false;
  const Point3& pj = cluster[j];
  const ContactCircle circle = contact_circle(pj, rj, at.rn, at.rn2);
  const std::span<const std::int32_t> near_j = gather_near(g, t, cluster, pj);
  arcs_build(t.arcs, circle, cluster, near_j);
  if (arcs_cover(t.arcs, azimuth(ran3_lowest), azimuth(ran3_highest))) {
    ran3_skip(gen, itmax);
    return false;
  }
  for (std::int32_t it = 0; it < itmax; ++it) {
    const float phi = azimuth(draw(gen));
    if (arcs_blocked(t.arcs, phi)) continue;
    const Point3 q = circle_point(circle, phi);
    if (!overlaps_near(g, cluster, near_j, j, q)) {
      p = q;
      return true;
    }
  }
  return false;
}

// A place for a monomer that the passes cannot place: on the line from the
// centre through the farthest monomer (the first of them in index order),
// 2 beyond it, pushed farther out by doubling steps until the overlap test
// lets it be; on the z axis at distance rn when no farthest monomer has a
// real direction.
Point3 beyond_farthest(const GrowingCluster& g, std::span<const Point3> cluster, float rmax,
                       float rn) {
  const Measures& m = g.measures;
  if (std::isfinite(rmax) && rmax > 0.0f) {
    std::size_t j = 0;
    while (j + 1 < cluster.size() && !(m.r2[j] == m.r2_max)) ++j;
    const Point3& pj = cluster[j];
    float step = 0x1p-12f;
    for (int k = 0; k < 64; ++k, step = step + step) {
      const float s = (rmax + (2.0f + step)) / rmax;
      const Point3 p{pj.x * s, pj.y * s, pj.z * s};
      if (!overlaps(g, cluster, p)) return p;
    }
  }
  return Point3{0.0f, 0.0f, rn};
}

// Failed pass: the search moves a little farther out and the user is told.
// Returns true when the search is given up: every pass can keep failing
// when the cluster holds monomers without real positions (a law whose
// radius of gyration overflows builds one), so that no distance is known
// to reach a monomer, or when rounding at the cluster's size puts even the
// farthest monomer's outward tip within the contact distance of it, so that
// the search comes back to rn again and again.
bool failed_pass(Target& at, std::int32_t np3, std::int32_t nj, std::int32_t& passes_in_place,
                 aggregate::Events& events) {
  const float before = at.rn;
  at.rn = at.rn + 0.01f;
  at.rn2 = at.rn * at.rn;
  events.monomer_not_fit(np3, at.rn, at.rgn);
  if (at.rn - at.rmax > 2.0f) {
    // No monomer can be reached from here on; go back to the largest
    // distance that still touches the farthest monomer, whose outward tip
    // is free.
    at.rn = at.rmax + 2.0f;
    while (!touchable(at.rn, at.rmax)) at.rn = std::nextafter(at.rn, 0.0f);
    at.rn2 = at.rn * at.rn;
  }
  if (!(at.rn > before)) ++passes_in_place;
  return (nj == 0 && !(std::isfinite(at.rmax) && std::isfinite(at.rn))) ||
         passes_in_place == passes_in_place_limit;
}

// Store the new monomer and recentre: the centroid's sums run over the
// monomers in index order, the new one last. The cells follow the shift,
// or take the cluster once it is large enough.
template <class Search>
void recentre_grown(GrowingCluster& g, std::span<Point3> xp, std::int32_t nptot, const Point3& p) {
  const std::int32_t np3 = nptot + 1;
  xp[nptot] = p;
  const std::span<Point3> grown = xp.first(static_cast<std::size_t>(np3));
  const auto n = static_cast<float>(np3);
  const Point3 shift{(g.measures.sx + p.x) / n, (g.measures.sy + p.y) / n,
                     (g.measures.sz + p.z) / n};
  recentre(g.measures, grown, shift.x, shift.y, shift.z);
  if constexpr (Search::indexed) {
    if (g.grid_in_use) {
      const float extent = std::sqrt(g.measures.r2_max) + 1.0f;
      if (grid_follow_shift(g.grid, shift, extent)) {
        grid_insert(g.grid, grown, nptot);
      } else {
        grid_build(g.grid, grown, np3);
      }
    } else if (np3 >= grid_threshold) {
      g.grid_in_use = true;
      grid_build(g.grid, grown, np3);
    }
  }
}

}  // namespace

template <class Search>
void grow_start(GrowingCluster& g, std::span<Point3> cluster) {
  recentre(g.measures, cluster, 0.0f, 0.0f, 0.0f);
  const auto n = static_cast<std::int32_t>(cluster.size());
  g.grid_in_use = Search::indexed && n >= grid_threshold;
  if (g.grid_in_use) grid_build(g.grid, cluster, n);
}

template <class Search>
void addone(GrowingCluster& g, AddoneTables& t, Ran3State& gen, aggregate::Events& events,
            const std::int32_t& nptot, std::span<Point3> xp, const float& rkf1, const float& df) {
  const std::span<const Point3> cluster = xp.first(static_cast<std::size_t>(nptot));
  const std::int32_t np3 = nptot + 1;
  Target at = target_distance(g.measures, nptot, rkf1, df, events);
  Point3 p{};
  std::int32_t passes_in_place = 0;  // failed passes that did not carry rn farther out
  for (bool placed = false; !placed;) {
    const std::int32_t nj = candidates(Search{}, g.measures, nptot, at.rn, t);
    shuffle(gen, t, nj);
    for (std::int32_t ij = 0; ij < nj && !placed; ++ij) {
      placed = candidate_trials(Search{}, g, t, gen, cluster, t.ijp[ij], t.rp[ij], at, p);
    }
    if (!placed && failed_pass(at, np3, nj, passes_in_place, events)) {
      p = beyond_farthest(g, cluster, at.rmax, at.rn);
      placed = true;
    }
  }
  recentre_grown<Search>(g, xp, nptot, p);
}

template void grow_start<IndexedSearch>(GrowingCluster&, std::span<Point3>);
template void grow_start<PlainSearch>(GrowingCluster&, std::span<Point3>);
template void addone<IndexedSearch>(GrowingCluster&, AddoneTables&, Ran3State&, aggregate::Events&,
                                    const std::int32_t&, std::span<Point3>, const float&,
                                    const float&);
template void addone<PlainSearch>(GrowingCluster&, AddoneTables&, Ran3State&, aggregate::Events&,
                                  const std::int32_t&, std::span<Point3>, const float&,
                                  const float&);
