/*
 * Spheres are projected along evenly spread directions and each shadow is measured as a set of
 * overlapping discs. projection runs project_view once per direction in parallel, each task
 * filling its own slot, and then reduces the views in order to means and spreads. A view flattens
 * the spheres with project_discs and passes the discs to union_area, max_length and box_count. The
 * area is exact up to rounding, being an integral along the outline, while the dimension is the
 * slope of a line fitted to box counts.
 */
#include "analysis/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "analysis/parallel.h"
#include "analysis/random_stream.h"

namespace aggregate::detail::analysis {

namespace {

constexpr double pi = std::numbers::pi;

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a.x / n, a.y / n, a.z / n};
}

// Discs sorted into square cells of side 2 r_max, for the discs that may
// overlap a given one.
class DiscCells {
 public:
  explicit DiscCells(std::span<const Disc> discs) : discs_(discs) {
    double r_max = 0;
    for (const Disc& d : discs) {
      r_max = std::max(r_max, d.r);
      x0_ = std::min(x0_, d.x), y0_ = std::min(y0_, d.y);
    }
    // Two discs overlap only when their centres are closer than the sum of their radii, which is
    // at most this side. Their cells then differ by at most one in each direction, which is why
    // near may stop at 3 x 3 cells.
    side_ = std::max(2 * r_max, 1e-300);
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed(discs.size());
    for (std::size_t i = 0; i < discs.size(); ++i)
      keyed[i] = {key(cell_x(discs[i].x), cell_y(discs[i].y)), static_cast<std::int32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
      if (k == 0 || keyed[k].first != keyed[k - 1].first) {
        keys_.push_back(keyed[k].first);
        start_.push_back(static_cast<std::int32_t>(k));
      }
      order_.push_back(keyed[k].second);
    }
    // The closing entry gives the last cell an end, so that near can read start_[c + 1] for every
    // cell.
    start_.push_back(static_cast<std::int32_t>(keyed.size()));
  }

  // Calls f(j) for every disc j of the 3 x 3 cells about disc i's.
  template <class F>
  void near(std::int32_t i, F&& f) const {
    const std::int64_t cx = cell_x(discs_[i].x), cy = cell_y(discs_[i].y);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        // A negative index would wrap round in the unsigned key and could name a different cell.
        if (cx + dx < 0 || cy + dy < 0) continue;
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), key(cx + dx, cy + dy));
        if (at == keys_.end() || *at != key(cx + dx, cy + dy)) continue;
        const auto c = at - keys_.begin();
        for (std::int32_t k = start_[c]; k < start_[c + 1]; ++k) f(order_[k]);
      }
  }

 private:
  std::int64_t cell_x(double x) const { return static_cast<std::int64_t>((x - x0_) / side_); }
  std::int64_t cell_y(double y) const { return static_cast<std::int64_t>((y - y0_) / side_); }
  // Keys are distinct as long as both indices lie in [0, 2^32); taking x0_ and y0_ as the minima
  // keeps them from being negative.
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) << 32) | static_cast<std::uint64_t>(cy);
  }

  std::span<const Disc> discs_;
  // y0_ copies x0_ and so depends on being declared after it; both start at infinity so that the
  // first disc sets them.
  double x0_ = std::numeric_limits<double>::infinity(), y0_ = x0_, side_ = 1;
  // Cells that hold discs, in ascending key order for the binary search. The discs of cell
  // keys_[c] are order_[start_[c]] up to, but not including, order_[start_[c + 1]].
  std::vector<std::uint64_t> keys_;
  std::vector<std::int32_t> start_, order_;
};

struct Interval {
  double from, to;
};

// The arcs of disc i's circle covered by overlapping discs, in [-pi, pi];
// false when another disc covers disc i whole.
bool covered_arcs(std::span<const Disc> discs, const DiscCells& cells, std::int32_t i,
                  std::vector<Interval>& arcs) {
  arcs.clear();
  const Disc& a = discs[i];
  bool whole = false;
  cells.near(i, [&](std::int32_t j) {
    if (j == i || whole) return;
    const Disc& b = discs[j];
    const double dx = b.x - a.x, dy = b.y - a.y, d2 = dx * dx + dy * dy;
    if (d2 >= (a.r + b.r) * (a.r + b.r)) return;      // apart or touching
    const double d = std::sqrt(d2);
    // Identical discs must leave exactly one circle standing, or their area would be lost or
    // counted twice. Of twins 3 and 7, disc 7 meets the lower index and is dropped, while disc 3
    // ignores 7. Past these tests the two circles cross, so d > 0 and the division below is
    // defined.
    if (d + b.r <= a.r && !(d == 0 && a.r == b.r)) return;  // b inside a
    if (d + a.r <= b.r) {                             // a inside b (the lower index of a twin)
      if (!(d == 0 && a.r == b.r) || j < i) whole = true;
      return;
    }
    const double phi = std::atan2(b.y - a.y, b.x - a.x);
    // Law of cosines for half the angle that b covers, seen from a's centre. Two unit discs at d =
    // 1 give a cosine of 0.5, so half is pi/3 and b hides a third of the circle. The clamp keeps
    // rounding from pushing the argument outside acos's domain.
    const double half = std::acos(std::clamp((a.r * a.r + d * d - b.r * b.r) / (2 * a.r * d), -1.0, 1.0));
    double from = phi - half, to = phi + half;
    // An arc across the cut at +-pi is split in two, since the sweep in uncovered_term runs once
    // from -pi to pi. With phi = 3 and half = 1 the pieces are [2, pi] and [-pi, 4 - 2 pi].
    if (from < -pi) {
      arcs.push_back({from + 2 * pi, pi});
      from = -pi;
    }
    if (to > pi) {
      arcs.push_back({-pi, to - 2 * pi});
      to = pi;
    }
    arcs.push_back({from, to});
  });
  return !whole;
}

// (1/2) integral of x dy - y dx along the arc [t1, t2] of the circle
// about (x, y) of radius r.
double arc_term(const Disc& d, double t1, double t2) {
  // Over a full turn the sine and cosine differences vanish and pi r^2 is left, wherever the
  // centre lies.
  return 0.5 * (d.r * d.r * (t2 - t1) + d.x * d.r * (std::sin(t2) - std::sin(t1)) -
                d.y * d.r * (std::cos(t2) - std::cos(t1)));
}

// Sweeps the sorted arcs and adds the gaps between them; arcs is reordered in place. at must never
// move back: after [-1, 2], a nested [0, 1] leaves it at 2, where a plain assignment would count
// [1, 2] as uncovered.
double uncovered_term(const Disc& d, std::vector<Interval>& arcs) {
  std::sort(arcs.begin(), arcs.end(), [](const Interval& p, const Interval& q) { return p.from < q.from; });
  double term = 0, at = -pi;
  for (const Interval& c : arcs) {
    if (c.from > at) term += arc_term(d, at, c.from);
    at = std::max(at, c.to);
  }
  if (at < pi) term += arc_term(d, at, pi);
  return term;
}

// Each step halves the size of the groups of bits and moves them apart, leaving a free bit after
// each for the other coordinate: binary 101 becomes 10001.
std::uint64_t spread_bits(std::uint64_t v) {  // 32 bits to the even ones of 64
  v &= 0xFFFFFFFFull;
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | v << 2) & 0x3333333333333333ull;
  v = (v | v << 1) & 0x5555555555555555ull;
  return v;
}

}  // namespace

// The helper axis must not be nearly parallel to t, or the cross product would be too short to
// normalise well; hence the switch to x once |t.z| reaches 0.9. The axes come out orthonormal with
// right x up = toward. toward must not be the zero vector, as unit divides by its length.
Frame frame_toward(const Vec3& toward) {
  const Vec3 t = unit(toward);
  const Vec3 helper = std::fabs(t.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  const Vec3 right = unit(cross(helper, t));
  return {right, cross(t, right), t};
}

std::vector<Vec3> fibonacci_directions(int count) {
  std::vector<Vec3> d;
  const double golden = pi * (3 - std::sqrt(5.0));
  for (int k = 0; k < count; ++k) {
    // Heights are the midpoints of count equal slabs, and equal slabs of a sphere have equal area:
    // count = 4 gives z = 0.75, 0.25, -0.25, -0.75. Successive points turn by the golden angle,
    // which keeps them from lining up.
    const double z = 1 - (2.0 * k + 1) / count, s = std::sqrt(std::max(0.0, 1 - z * z));
    d.push_back({s * std::cos(golden * k), s * std::sin(golden * k), z});
  }
  return d;
}

Frame random_frame(std::uint64_t seed, std::uint64_t stream) {
  RandomStream random(seed, stream);
  const Frame f = frame_toward(random.direction());
  double c, s;
  random.angle(c, s);
  // Turns right about the viewing direction by the drawn angle; up is then rebuilt from the cross
  // product, so the frame stays right-handed.
  const Vec3 right{c * f.right.x + s * f.up.x, c * f.right.y + s * f.up.y, c * f.right.z + s * f.up.z};
  return {right, cross(f.toward, right), f.toward};
}

// Green's theorem: the area is the sum of boundary integrals over the parts of each circle that no
// other disc covers. Every arc runs counterclockwise with the union on its left, so the edges of
// enclosed holes subtract their area without special handling.
double union_area(std::span<const Disc> discs) {
  if (discs.empty()) return 0;
  // About the discs' mean, so that the terms of far discs do not cancel
  // in large numbers.
  double mx = 0, my = 0;
  for (const Disc& d : discs) mx += d.x, my += d.y;
  mx /= static_cast<double>(discs.size()), my /= static_cast<double>(discs.size());
  std::vector<Disc> centred(discs.begin(), discs.end());
  for (Disc& d : centred) d.x -= mx, d.y -= my;
  const DiscCells cells(centred);
  std::vector<Interval> arcs;
  double area = 0;
  for (std::size_t i = 0; i < centred.size(); ++i)
    if (covered_arcs(centred, cells, static_cast<std::int32_t>(i), arcs))
      area += uncovered_term(centred[i], arcs);
  return area;
}

// Coordinates are taken from the mass centre, and project_view relies on that when it reads
// squared distances from the origin as those for Rg. The order of the spheres is kept, so disc i
// still matches radius i.
std::vector<Disc> project_discs(const Spheres& s, const Frame& f) {
  const Vec3 c = mass_centre(s);
  std::vector<Disc> discs(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Vec3 p{s.centres[i].x - c.x, s.centres[i].y - c.y, s.centres[i].z - c.z};
    discs[i] = {dot(p, f.right), dot(p, f.up), s.radius(i)};
  }
  return discs;
}

double max_length(std::span<const Vec3> centres, std::span<const double> radii) {
  const std::size_t n = centres.size();
  if (n == 0) return 0;
  // An empty radii span means unit radii; callers that want distances between centres must pass
  // explicit zeros.
  auto radius = [&](std::size_t i) { return radii.empty() ? 1.0 : radii[i]; };
  Vec3 c;
  for (const Vec3& p : centres) c.x += p.x, c.y += p.y, c.z += p.z;
  c = {c.x / static_cast<double>(n), c.y / static_cast<double>(n), c.z / static_cast<double>(n)};
  std::vector<std::pair<double, std::size_t>> reach(n);  // distance from c plus radius
  double best = 0;
  for (std::size_t i = 0; i < n; ++i) {
    reach[i] = {std::sqrt(distance2(centres[i], c)) + radius(i), i};
    // The largest single diameter is the starting value, which covers one lone sphere and a big
    // one that encloses the others.
    best = std::max(best, 2 * radius(i));
  }
  std::sort(reach.begin(), reach.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  });
  // By the triangle inequality a pair spans at most the sum of its two reaches. Since reach is
  // descending, the first pair that cannot beat best rules out all later ones, and both loops may
  // stop. Two touching unit spheres have reaches of 2 each, so the bound 4 exceeds the initial 2
  // and the pair is measured, giving 4.
  for (std::size_t a = 0; a + 1 < n && reach[a].first + reach[a + 1].first > best; ++a)
    for (std::size_t b = a + 1; b < n && reach[a].first + reach[b].first > best; ++b) {
      const std::size_t i = reach[a].second, j = reach[b].second;
      best = std::max(best, std::sqrt(distance2(centres[i], centres[j])) + radius(i) + radius(j));
    }
  return best;
}

double max_length(const Spheres& s) { return max_length(s.centres, s.radii); }

BoxCount box_count(std::span<const Disc> discs, double smallest, double largest) {
  BoxCount b;
  if (discs.empty() || !(smallest > 0)) return b;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  for (const Disc& d : discs) x0 = std::min(x0, d.x - d.r), y0 = std::min(y0, d.y - d.r);
  // Boxes of the smallest side that meet a disc, as Morton keys: a box of
  // twice the side holds the four whose keys agree but for the last 2 bits.
  std::vector<std::uint64_t> keys;
  for (const Disc& d : discs) {
    const auto i0 = static_cast<std::int64_t>((d.x - d.r - x0) / smallest);
    const auto i1 = static_cast<std::int64_t>((d.x + d.r - x0) / smallest);
    const auto j0 = static_cast<std::int64_t>((d.y - d.r - y0) / smallest);
    const auto j1 = static_cast<std::int64_t>((d.y + d.r - y0) / smallest);
    for (std::int64_t i = i0; i <= i1; ++i)
      for (std::int64_t j = j0; j <= j1; ++j) {
        const double bx = x0 + static_cast<double>(i) * smallest, by = y0 + static_cast<double>(j) * smallest;
        const double ex = std::max({bx - d.x, d.x - (bx + smallest), 0.0});
        const double ey = std::max({by - d.y, d.y - (by + smallest), 0.0});
        // The index ranges cover the disc's bounding square, so its corner boxes may miss the
        // disc. The distance from the centre to the box's nearest point decides, and mere touching
        // does not count.
        if (ex * ex + ey * ey < d.r * d.r)
          keys.push_back(spread_bits(static_cast<std::uint64_t>(i)) |
                         spread_bits(static_cast<std::uint64_t>(j)) << 1);
      }
  }
  std::sort(keys.begin(), keys.end());
  // One sort is enough, as shifting keeps the order and equal keys stay adjacent for unique. Box
  // (3, 1) has key 7, and 7 >> 2 = 1 is box (1, 0) at twice the side. The small tolerance keeps a
  // side that equals largest but for rounding.
  for (double side = smallest; side <= largest * (1 + 1e-12) && !keys.empty(); side *= 2) {
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    b.side.push_back(side);
    b.boxes.push_back(static_cast<std::int64_t>(keys.size()));
    for (std::uint64_t& k : keys) k >>= 2;
  }
  std::vector<double> x, y;
  for (std::size_t k = 0; k < b.side.size(); ++k) {
    x.push_back(std::log(b.side[k]));
    y.push_back(std::log(static_cast<double>(b.boxes[k])));
  }
  const LineFit f = fit_line(x, y);
  // Counts fall as boxes grow, hence the sign: 64, 16 and 4 boxes at sides 1, 2 and 4 give slope
  // -2 and df 2. fit_line needs three sides, so largest must be about four times smallest or more.
  if (f.valid) b.df = -f.slope, b.valid = true;
  return b;
}

View project_view(const Spheres& s, const Frame& f) {
  View v;
  v.direction = f.toward;
  const std::vector<Disc> discs = project_discs(s, f);
  v.area = union_area(discs);
  std::vector<Vec3> points(discs.size());
  double w_sum = 0, r_sum = 0, ss = 0;
  for (std::size_t i = 0; i < discs.size(); ++i) {
    points[i] = {discs[i].x, discs[i].y, 0};
    // The cube of the radius weights each disc by its sphere's volume, which is its mass at
    // uniform density.
    const double w = discs[i].r * discs[i].r * discs[i].r;
    w_sum += w, r_sum += discs[i].r;
    ss += w * (discs[i].x * discs[i].x + discs[i].y * discs[i].y);
  }
  v.length = max_length(points, s.radii);
  v.length_centres = max_length(points, std::vector<double>(points.size(), 0.0));
  v.rg = std::sqrt(ss / w_sum);
  // Boxes run from the mean disc diameter up to Rg. A small aggregate may not offer three sides in
  // that range, and v.df then keeps its initial value.
  const BoxCount b = box_count(discs, 2 * r_sum / static_cast<double>(discs.size()), v.rg);
  if (b.valid) v.df = b.df;
  return v;
}

Spread spread_of(std::span<const double> values) {
  Spread s;
  if (values.empty()) return s;
  double sum = 0;
  s.min = values[0], s.max = values[0];
  for (const double v : values) sum += v, s.min = std::min(s.min, v), s.max = std::max(s.max, v);
  const double n = static_cast<double>(values.size());
  s.mean = sum / n;
  double ss = 0;
  for (const double v : values) ss += (v - s.mean) * (v - s.mean);
  // A single value gets a spread of 0 here, unlike in summarise, so one orientation yields an
  // area_error of 0.
  s.sd = values.size() > 1 ? std::sqrt(ss / (n - 1)) : 0;
  return s;
}

Projection projection(const Spheres& s, const ProjectionOptions& o) {
  check_spheres(s);
  // Rejected before any view is made, because project_view divides by the number of discs and by
  // their total weight.
  if (s.size() == 0) throw std::invalid_argument("no monomer");
  if (o.orientations < 1) throw std::invalid_argument("at least one orientation is needed");
  Projection p;
  p.orientations = o.orientations;
  const std::vector<Vec3> directions = fibonacci_directions(o.orientations);
  p.views.resize(directions.size());
  run_tasks(static_cast<std::int64_t>(directions.size()), o.threads, [&](std::int64_t k, int) {
    p.views[k] = project_view(s, frame_toward(directions[k]));
  });
  std::vector<double> area, length, centres, rg, df;
  for (const View& v : p.views) {
    area.push_back(v.area), length.push_back(v.length), centres.push_back(v.length_centres), rg.push_back(v.rg);
    // Views without a fitted dimension are left out of the mean, so df_views can be smaller than
    // orientations.
    if (std::isfinite(v.df)) df.push_back(v.df);
  }
  p.area = spread_of(area), p.length = spread_of(length), p.length_centres = spread_of(centres);
  p.rg = spread_of(rg), p.df = spread_of(df);
  p.df_views = static_cast<std::int64_t>(df.size());
  p.area_error = p.area.sd / std::sqrt(static_cast<double>(area.size()));
  // Diameter of the circle whose area is the mean projected area: a mean of pi gives 2.
  p.area_diameter = 2 * std::sqrt(p.area.mean / pi);
  // Projection cannot lengthen a distance, so these three-dimensional lengths bound those of every
  // view, up to rounding.
  p.length_3d = max_length(s);
  p.length_3d_centres = max_length(s.centres, std::vector<double>(s.size(), 0.0));
  return p;
}

}  // namespace aggregate::detail::analysis
