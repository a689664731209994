#include "aggregation/addone.h"

#include <array>
#include <cmath>
#include <utility>

#include "aggregate/aggregate.h"
#include "aggregation/candidate_band.h"
#include "aggregation/contact_circle.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/cell_grid.h"
#include "random/ran3.h"

// A single-precision routine: every operation below is 32-bit float
// arithmetic, rounded as it goes; only the law's power is taken in double.

namespace {

// Below this size a trial point is tested against every monomer.
constexpr std::int32_t grid_threshold = 32;

constexpr std::int32_t itmax = 20000;  // trial points per contact candidate
// Failed passes of one call that leave rn where it was, or bring it back,
// after which the search is given up.
constexpr std::int32_t passes_in_place_limit = 1000;

// Candidate contact monomers of the current pass and their distances from
// the centre; fixed capacity, kept for the whole run.
std::array<std::int32_t, npd> ijp;
std::array<float, npd> rp;

// The measures of the cluster as its recentring left it: for each monomer
// its squared distance from the centre, their running sum and largest
// value, and the running sums of the coordinates, all in index order.
struct Measures {
  std::array<float, npd> r2;
  float r2_sum = 0.0f;
  float r2_max = 0.0f;
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
};
Measures measures;

// The cluster those measures and the grid describe: valid only while no
// one else writes it (see addone_forget).
struct Known {
  bool valid = false;
  const Point3* data = nullptr;
  std::int32_t count = 0;
};
Known known;

// Monomers near the candidate being tried, whose spheres can block its
// contact circle.
std::array<std::int32_t, npd> near;
// Monomers farther than this from a candidate cannot block its circle: its
// points lie about 2 from the candidate, and blocking takes less than 2.
constexpr double near_reach = 4.5;

// The cluster's monomers by cells, in the frame that follows its
// recentring; used when the cluster is large enough.
CellGrid grid;
bool grid_in_use = false;
// A centre may drift this far from its cell's filing before all are refiled.
constexpr double drift_limit = 0.2;

float draw() {
  std::int32_t one = 1;
  return ran3(one);
}

// Azimuth of a trial point on the contact circle, from one draw.
float azimuth(float r) { return r * 6.2831855f; }

float radius2(const Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

float overlap_distance2(const Point3& p, float x, float y, float z) {
  const float dx = x - p.x;
  const float dy = y - p.y;
  const float dz = z - p.z;
  return dx * dx + dy * dy + dz * dz;
}

// A trial point overlaps when some monomer centre lies closer than the
// contact distance: squared distance below 3.999. A point without real
// coordinates counts as overlapping, so it is never accepted.
bool overlaps(std::span<const Point3> cluster, float x, float y, float z) {
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return true;
  if (!grid_in_use) {
    for (const Point3& p : cluster) {
      if (overlap_distance2(p, x, y, z) < 3.999f) return true;
    }
    return false;
  }
  // Squared distances below 3.999 belong to centres less than 2 apart.
  return !grid_visit(grid, Point3{x, y, z}, 2.01, [&](std::int32_t i) {
    return !(overlap_distance2(cluster[i], x, y, z) < 3.999f);
  });
}

// Shifts the cluster by -(x0, y0, z0) and measures it for the next call in
// the same pass: its squared distances and sums in index order, exactly as
// that call would form them from the shifted coordinates. A zero shift
// measures the cluster as it stands.
void recentre(std::span<Point3> cluster, float x0, float y0, float z0) {
  float r2_sum = 0.0f, r2_max = 0.0f, sx = 0.0f, sy = 0.0f, sz = 0.0f;
  std::size_t i = 0;
  for (Point3& p : cluster) {
    p.x = p.x - x0;
    p.y = p.y - y0;
    p.z = p.z - z0;
    const float ri = radius2(p);
    measures.r2[i++] = ri;
    r2_sum = r2_sum + ri;
    if (ri > r2_max) r2_max = ri;
    sx = sx + p.x;
    sy = sy + p.y;
    sz = sz + p.z;
  }
  measures.r2_sum = r2_sum;
  measures.r2_max = r2_max;
  measures.sx = sx;
  measures.sy = sy;
  measures.sz = sz;
}

// Whether a trial point about 2 from candidate j overlaps, by the monomers
// gathered near j. A monomer that overlaps the point lies within 2 of it,
// so within near_reach of j whenever the point is within near_reach - 2.01
// of j; the candidate itself, the likeliest to block, is tried first. A
// point farther from j (only rounding of a huge cluster can put it there)
// is tested by the whole search.
bool overlaps_near(std::span<const Point3> cluster, std::span<const std::int32_t> near_j,
                   std::int32_t j, float x, float y, float z) {
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return true;
  const Point3& pj = cluster[j];
  if (overlap_distance2(pj, x, y, z) < 3.999f) return true;
  const double dx = double{x} - pj.x, dy = double{y} - pj.y, dz = double{z} - pj.z;
  constexpr double inner = near_reach - 2.01;
  if (!(dx * dx + dy * dy + dz * dz <= inner * inner)) return overlaps(cluster, x, y, z);
  for (const std::int32_t i : near_j) {
    if (overlap_distance2(cluster[i], x, y, z) < 3.999f) return true;
  }
  return false;
}

// The monomers within near_reach of centre p, gathered for the blocked arcs.
std::span<const std::int32_t> gather_near(std::span<const Point3> cluster, const Point3& p) {
  std::size_t n = 0;
  auto take = [&](std::int32_t i) {
    const Point3& q = cluster[i];
    const double dx = double{q.x} - p.x, dy = double{q.y} - p.y, dz = double{q.z} - p.z;
    if (dx * dx + dy * dy + dz * dz <= near_reach * near_reach) near[n++] = i;
    return true;
  };
  if (grid_in_use) {
    grid_visit(grid, p, near_reach, take);
  } else {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(cluster.size()); ++i) take(i);
  }
  return std::span<const std::int32_t>(near).first(n);
}

// A place for a monomer that the passes cannot place: on the line from the
// centre through the farthest monomer (the first of them in index order),
// 2 beyond it, pushed farther out by doubling steps until the overlap test
// lets it be; on the z axis at distance rn when no farthest monomer has a
// real direction.
Point3 beyond_farthest(std::span<const Point3> cluster, float rmax, float rn) {
  if (std::isfinite(rmax) && rmax > 0.0f) {
    std::size_t j = 0;
    while (j + 1 < cluster.size() && !(measures.r2[j] == measures.r2_max)) ++j;
    const Point3& pj = cluster[j];
    float step = 0x1p-12f;
    for (int k = 0; k < 64; ++k, step = step + step) {
      const float s = (rmax + (2.0f + step)) / rmax;
      const Point3 p{pj.x * s, pj.y * s, pj.z * s};
      if (!overlaps(cluster, p.x, p.y, p.z)) return p;
    }
  }
  return Point3{0.0f, 0.0f, rn};
}

}  // namespace

void addone_forget() { known.valid = false; }

void addone(const std::int32_t& nptot, std::span<Point3> xp, const float& rkf1, const float& df,
            aggregate::Events& events) {
  const std::span<const Point3> cluster = xp.first(static_cast<std::size_t>(nptot));
  const bool carried = !plain_search && known.valid && known.data == xp.data() &&
                       known.count == nptot;
  if (!carried) {
    recentre(xp.first(static_cast<std::size_t>(nptot)), 0.0f, 0.0f, 0.0f);
    grid_in_use = !plain_search && nptot >= grid_threshold;
    if (grid_in_use) grid_build(grid, cluster, nptot);
  }

  // Cluster measures: mean squared distance from the centre and the
  // distance of the farthest monomer centre.
  const float rgn2 = measures.r2_sum / static_cast<float>(nptot);
  const float rgn = std::sqrt(rgn2);
  const float rmax = std::sqrt(measures.r2_max);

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
    events.monomer_not_fit(np3, rn, rgn);
  }
  // Reach clamp, once per call: beyond rmax + 2 nothing can be touched.
  if (rn - rmax > 2.0f) {
    rn = rmax + 1.8f;
    rn2 = rn * rn;
  }

  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::int32_t passes_in_place = 0;  // failed passes that did not carry rn farther out
  for (;;) {
    // Candidates: the monomers that a point at distance rn can touch.
    std::int32_t nj = 0;
    if (plain_search) {
      for (std::int32_t j = 0; j < nptot; ++j) {
        const float rj = std::sqrt(measures.r2[j]);
        if (touchable(rn, rj)) {
          ijp[nj] = j;
          rp[nj] = rj;
          ++nj;
        }
      }
    } else {
      const Band band = touchable_band(rn);
      for (std::int32_t j = 0; j < nptot; ++j) {
        const float r2 = measures.r2[j];
        if (r2 >= band.lo && r2 <= band.hi) {
          ijp[nj] = j;
          rp[nj] = std::sqrt(r2);
          ++nj;
        }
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
      if (rn + rj < 2.0f) continue;
      const ContactCircle circle = contact_circle(pj, rj, rn, rn2);
      std::span<const std::int32_t> near_j;
      if (!plain_search) {
        near_j = gather_near(cluster, pj);
        arcs_build(circle, cluster, near_j);
      }

      // Every azimuth a draw can give is blocked: the candidate's trials all
      // fail, and only their draws are left to make.
      if (!plain_search && arcs_cover(azimuth(ran3_lowest), azimuth(ran3_highest))) {
        ran3_skip(itmax);
        continue;
      }
      for (std::int32_t it = 0; it < itmax;) {
        ++it;
        const float phi = azimuth(draw());
        if (!plain_search && arcs_blocked(phi)) continue;
        const Point3 p = circle_point(circle, phi);
        x = p.x;
        y = p.y;
        z = p.z;
        if (plain_search ? !overlaps(cluster, x, y, z)
                         : !overlaps_near(cluster, near_j, ijp[ij], x, y, z)) {
          goto accepted;
        }
      }
    }

    // Failed pass: search a little farther out.
    const float before = rn;
    rn = rn + 0.01f;
    rn2 = rn * rn;
    events.monomer_not_fit(np3, rn, rgn);
    if (rn - rmax > 2.0f) {
      // No monomer can be reached from here on; go back to the largest
      // distance that still touches the farthest monomer, whose outward tip
      // is free.
      rn = rmax + 2.0f;
      while (!touchable(rn, rmax)) rn = std::nextafter(rn, 0.0f);
      rn2 = rn * rn;
    }
    // Every pass can keep failing when the cluster holds monomers without
    // real positions (a law whose radius of gyration overflows builds one),
    // so that no distance is known to reach a monomer, or when rounding at
    // the cluster's size puts even the farthest monomer's outward tip within
    // the contact distance of it, so that the search comes back to rn again
    // and again. The monomer then goes just beyond that tip, and the call
    // ends.
    if (!(rn > before)) ++passes_in_place;
    if ((nj == 0 && !(std::isfinite(rmax) && std::isfinite(rn))) ||
        passes_in_place == passes_in_place_limit) {
      const Point3 p = beyond_farthest(cluster, rmax, rn);
      x = p.x;
      y = p.y;
      z = p.z;
      break;
    }
  }

accepted:
  // Store the new monomer and recentre: the centroid's sums run over the
  // monomers in index order, the new one last.
  xp[nptot] = Point3{x, y, z};
  const std::span<Point3> grown = xp.first(static_cast<std::size_t>(np3));
  const auto n = static_cast<float>(np3);
  const float x0 = (measures.sx + x) / n;
  const float y0 = (measures.sy + y) / n;
  const float z0 = (measures.sz + z) / n;
  recentre(grown, x0, y0, z0);

  known = Known{!plain_search, xp.data(), np3};
  if (grid_in_use) {
    // The grid follows the shift; each recentred coordinate is rounded by
    // at most half a unit in its last place.
    grid.ox += x0;
    grid.oy += y0;
    grid.oz += z0;
    const float extent = std::sqrt(measures.r2_max) + 1.0f;
    grid.drift += 2.0 * std::ldexp(1.0, std::ilogb(extent) - 23);
    if (grid.drift > drift_limit) {
      grid_build(grid, grown, np3);
    } else {
      grid_insert(grid, grown, nptot);
    }
  } else if (!plain_search && np3 >= grid_threshold) {
    grid_in_use = true;
    grid_build(grid, grown, np3);
  }
}
