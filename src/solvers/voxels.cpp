/*
 * Puts spheres on a cubic lattice and reports the occupied sites as runs along x. The constructor
 * scales the balls to lattice units and sorts them by their lowest slab; sweep then moves upward
 * in z, keeps the balls that reach the current slab, cuts them into chords and merges the chords
 * into runs of one material. count is a sweep that only adds up, so its totals agree with what any
 * other sweep of the same object delivers.
 */
#include "solvers/voxels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace aggregate::detail::solvers {

namespace {

// Lattice indices stay well inside 32 bits, with room for the +-1 steps
// of the chord walk.
constexpr double index_limit = 1u << 30;

struct Event {
  std::int32_t x;
  std::int8_t monomers, coats;  // +1 where a chord starts, -1 one past its end
};

}  // namespace

Voxels::Voxels(std::span<const Ball> monomers, std::span<const Ball> coats, int per_diameter, Materials materials)
    : per_diameter_(per_diameter), materials_(materials) {
  if (per_diameter < 1) throw std::invalid_argument("at least one dipole per monomer diameter");
  const double s = per_diameter / 2.0;  // lattice units per monomer radius
  auto add = [&](const Ball& b, bool coat) {
    const double x = b.c.x * s, y = b.c.y * s, z = b.c.z * s, r = b.r * s;
    // The negated comparison also refuses NaN, which would pass a plain test for being too large.
    // The radius is included so that the ball's edges fit too.
    for (double v : {x, y, z})
      if (!(std::abs(v) + r < index_limit))
        throw std::invalid_argument("the dipole lattice would need site indices beyond 2^30");
    // The slab range is rounded outward: z = 0.3 and r = 1.5 give slabs -2 to 2. An extra slab
    // costs little, as chords_of finds nothing there.
    balls_.push_back({x, y, z, r * r, static_cast<std::int64_t>(std::floor(z - r)),
                      static_cast<std::int64_t>(std::ceil(z + r)), coat});
  };
  for (const Ball& b : monomers) add(b, false);
  for (const Ball& b : coats) add(b, true);
  // sweep activates balls with one index that only moves forward, which needs this order.
  std::stable_sort(balls_.begin(), balls_.end(), [](const Scaled& a, const Scaled& b) { return a.zlo < b.zlo; });
}

// The chords of ball b in slab k: for each row, the sites that pass the
// test, found from the circle's chord and walked to the test's own edge.
void Voxels::chords_of(const Scaled& b, std::int64_t k, std::vector<Chord>& out) const {
  const double dz = static_cast<double>(k) - b.z, dz2 = dz * dz;
  if (dz2 > b.r2) return;
  const double rho = std::sqrt(b.r2 - dz2);
  const auto jlo = static_cast<std::int64_t>(std::floor(b.y - rho));
  const auto jhi = static_cast<std::int64_t>(std::ceil(b.y + rho));
  for (std::int64_t j = jlo; j <= jhi; ++j) {
    const double dy = static_cast<double>(j) - b.y, dy2 = dy * dy;
    // This test alone decides membership; the square roots below merely suggest where to start.
    // Rounding in them therefore cannot add or lose a site at the surface.
    auto inside = [&](std::int64_t i) {
      const double dx = static_cast<double>(i) - b.x;
      return dx * dx + dy2 + dz2 <= b.r2;
    };
    // On a row that just touches the circle, rounding can make this negative although a site
    // passes the test, so the site nearest the centre is still tried.
    const double h2 = b.r2 - dz2 - dy2;
    std::int64_t lo = std::llround(b.x), hi = lo;
    if (h2 >= 0) {
      const double h = std::sqrt(h2);
      lo = static_cast<std::int64_t>(std::ceil(b.x - h));
      hi = static_cast<std::int64_t>(std::floor(b.x + h));
      // The bounds cross when the chord lies between two sites: x = 0.5 with h = 0.3 gives lo = 1
      // and hi = 0.
      if (lo > hi) lo = hi = std::llround(b.x);
    }
    while (lo <= hi && !inside(lo)) ++lo;
    while (hi >= lo && !inside(hi)) --hi;
    // The outward walks that follow start from sites known to be inside, so an empty row must
    // leave first.
    if (lo > hi) continue;
    while (inside(lo - 1)) --lo;
    while (inside(hi + 1)) ++hi;
    out.push_back({static_cast<std::int32_t>(j), static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi), b.coat});
  }
}

// The runs of slab k from its chords: along each row, the counts of
// monomers and coats that hold a site decide its material.
void Voxels::runs_of(std::int32_t k, std::vector<Chord>& chords, std::vector<Run>& out) const {
  std::sort(chords.begin(), chords.end(),
            [](const Chord& a, const Chord& b) { return a.iy != b.iy ? a.iy < b.iy : a.lo < b.lo; });
  std::vector<Event> events;
  for (std::size_t first = 0; first < chords.size();) {
    std::size_t last = first;
    while (last < chords.size() && chords[last].iy == chords[first].iy) ++last;
    events.clear();
    for (std::size_t c = first; c < last; ++c) {
      const auto m = static_cast<std::int8_t>(chords[c].coat ? 0 : 1), t = static_cast<std::int8_t>(1 - m);
      events.push_back({chords[c].lo, m, t});
      events.push_back({chords[c].hi + 1, static_cast<std::int8_t>(-m), static_cast<std::int8_t>(-t)});
    }
    // Ties need no order, because all events at one x are summed before the counts are used.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.x < b.x; });
    int monomers = 0, coats = 0;
    for (std::size_t e = 0; e < events.size();) {
      const std::int32_t x = events[e].x;
      for (; e < events.size() && events[e].x == x; ++e) {
        monomers += events[e].monomers;
        coats += events[e].coats;
      }
      // After the last event every chord has ended, and there is no next event to bound a run.
      // This check must precede the read of events[e] below.
      if (e == events.size() || (monomers == 0 && coats == 0)) continue;
      // Monomers outrank coats. Monomer chords 0..5 and 4..9, with necks as their own material and
      // no coat, give runs 0..3 of material 1, 4..5 of material 2 and 6..9 of material 1.
      const std::int32_t material = monomers >= 2 ? materials_.neck() : monomers == 1 ? 1 : 2;
      const std::int32_t end = events[e].x - 1, row = chords[first].iy;
      const bool neck = monomers >= 2;
      // Counts can change without changing the material, as when a coat begins inside a monomer.
      // The neck flag is compared too, since a neck may share material 1 yet is counted
      // separately.
      if (!out.empty() && out.back().iz == k && out.back().iy == row && out.back().ix1 + 1 == x &&
          out.back().material == material && out.back().neck == neck)
        out.back().ix1 = end;  // the same material goes on
      else
        out.push_back({k, row, x, end, material, neck});
    }
    first = last;
  }
}

void Voxels::sweep(const std::function<void(std::span<const Run>)>& slab) const {
  std::vector<std::size_t> active;
  std::vector<Chord> chords;
  std::vector<Run> runs;
  std::size_t next = 0;  // the first ball not yet active
  std::int64_t k = balls_.empty() ? 0 : balls_.front().zlo;
  while (next < balls_.size() || !active.empty()) {
    // With nothing active, the loop condition guarantees a next ball, so its slab can be jumped to
    // directly.
    if (active.empty() && balls_[next].zlo > k) k = balls_[next].zlo;  // an empty gap: skip it
    while (next < balls_.size() && balls_[next].zlo <= k) active.push_back(next++);
    std::erase_if(active, [&](std::size_t b) { return balls_[b].zhi < k; });
    chords.clear();
    for (std::size_t b : active) chords_of(balls_[b], k, chords);
    runs.clear();
    runs_of(static_cast<std::int32_t>(k), chords, runs);
    // The callback gets a view of a buffer that the next slab reuses, so it must copy whatever it
    // wants to keep.
    if (!runs.empty()) slab(runs);
    ++k;
  }
}

DipoleCounts Voxels::count() const {
  DipoleCounts c;
  c.by_material.assign(materials_.count(), 0);
  c.low.fill(INT32_MAX);
  c.high.fill(INT32_MIN);
  sweep([&](std::span<const Run> runs) {
    for (const Run& r : runs) {
      // Widened before subtracting, and plus one because both ends are included: 4..5 is 2 sites.
      const std::int64_t n = std::int64_t{r.ix1} - r.ix0 + 1;
      c.total += n;
      c.by_material[r.material - 1] += n;
      if (r.neck) c.in_necks += n;
      c.low = {std::min(c.low[0], r.ix0), std::min(c.low[1], r.iy), std::min(c.low[2], r.iz)};
      c.high = {std::max(c.high[0], r.ix1), std::max(c.high[1], r.iy), std::max(c.high[2], r.iz)};
    }
  });
  // An empty target would otherwise keep the extreme starting values as its box.
  if (c.total == 0) c.low = c.high = {0, 0, 0};
  return c;
}

}  // namespace aggregate::detail::solvers
