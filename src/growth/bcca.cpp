// Ballistic cluster-cluster aggregation, hierarchical: the cluster of n
// monomers is made by colliding two clusters of floor(n/2) and ceil(n/2)
// monomers, each made the same way, down to single monomers. So any N
// works, and the two clusters of every collision differ by at most one
// monomer (sizes 2^k collide as equals, as in the classic hierarchical
// model; for other N the pairs are as equal as integers allow).
//
// A collision: the second cluster comes from afar on a straight line of
// uniform direction, its centre of mass offset from the first's by an
// impact point uniform in the disk of radius R1 + R2 + 2 (R the largest
// distance of a centre from its cluster's centre of mass), and stops where
// it first touches; a line that misses is drawn again. The clusters are
// not turned: every collision's direction is uniform, so each cluster's
// orientation is already uniform and independent of the other's.
//
// First contact along the line d: with both clusters seen along d, a pair
// of monomers whose centres are rho < 2 apart across the line touches
// after the second has advanced (h1 - h2) - sqrt(4 - rho^2), h their
// heights along d; the smallest over all pairs is the contact. The pairs
// are found through square cells of side 2 across the line.

#include <algorithm>
#include <cmath>
#include <span>

#include "growth/contact.h"
#include "growth/draws.h"
#include "growth/models.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

struct Seen {
  double u, v, h;  // across the line (u, v) and along it (h)
};

// The first cluster seen along a line, in square cells of side 2 across
// it: the centres of cell (iu, iv) are at[start[c]..start[c + 1]),
// c = iu * side + iv, with cells 0..side-1 along u and v from -extent.
class Shadow {
 public:
  void build(std::span<const Seen> seen, double extent);
  // The smallest advance at which a monomer seen at (u, v, h) touches one
  // of the cluster's, `never` when it passes by.
  double contact_advance(const Seen& p) const;

 private:
  std::int64_t cell_of(double x) const {
    return static_cast<std::int64_t>(std::floor((x - low_) * 0.5));
  }
  // The cell of a centre of the cluster itself, which lies within `extent`
  // of its centre of mass but for the rounding of its projection.
  std::size_t own_cell(const Seen& p) const {
    const auto clamped = [&](double x) {
      return std::clamp<std::int64_t>(cell_of(x), 0, side_ - 1);
    };
    return static_cast<std::size_t>(clamped(p.u) * side_ + clamped(p.v));
  }

  double low_ = 0.0;
  std::int64_t side_ = 0;
  std::vector<std::int32_t> start_;
  std::vector<Seen> at_;
};

void Shadow::build(std::span<const Seen> seen, double extent) {
  low_ = -extent;
  side_ = static_cast<std::int64_t>(std::floor(extent)) + 2;
  start_.assign(static_cast<std::size_t>(side_ * side_ + 1), 0);
  for (const Seen& p : seen) ++start_[own_cell(p) + 1];
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  at_.resize(seen.size());
  std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
  for (const Seen& p : seen) at_[static_cast<std::size_t>(fill[own_cell(p)]++)] = p;
}

double Shadow::contact_advance(const Seen& p) const {
  const std::int64_t cu = cell_of(p.u), cv = cell_of(p.v);
  double first = never;
  for (std::int64_t iu = std::max<std::int64_t>(cu - 1, 0); iu <= std::min(cu + 1, side_ - 1);
       ++iu) {
    for (std::int64_t iv = std::max<std::int64_t>(cv - 1, 0); iv <= std::min(cv + 1, side_ - 1);
         ++iv) {
      const std::size_t c = static_cast<std::size_t>(iu * side_ + iv);
      for (std::int32_t k = start_[c]; k < start_[c + 1]; ++k) {
        const Seen& q = at_[static_cast<std::size_t>(k)];
        const double du = q.u - p.u, dv = q.v - p.v, rho2 = du * du + dv * dv;
        if (rho2 < 4.0) first = std::min(first, (q.h - p.h) - std::sqrt(4.0 - rho2));
      }
    }
  }
  return first;
}

Point3D centre_of_mass(std::span<const Point3D> c) {
  Point3D sum{0.0, 0.0, 0.0};
  for (const Point3D& p : c) sum = sum + p;
  return sum * (1.0 / static_cast<double>(c.size()));
}

double extent_about(std::span<const Point3D> c, const Point3D& centre) {
  double r2 = 0.0;
  for (const Point3D& p : c) r2 = std::max(r2, norm2(p - centre));
  return std::sqrt(r2);
}

class Collider {
 public:
  Collider(Ran3State& g, GrowthOutcome& counts) : g_(g), counts_(counts) {}
  // Moves `second` to where it first touches `first`, coming from afar.
  void collide(std::span<const Point3D> first, std::span<Point3D> second);

 private:
  Ran3State& g_;
  GrowthOutcome& counts_;
  std::vector<Seen> seen_;
  Shadow shadow_;
};

void Collider::collide(std::span<const Point3D> first, std::span<Point3D> second) {
  const Point3D c1 = centre_of_mass(first), c2 = centre_of_mass(second);
  const double r1 = extent_about(first, c1), r2 = extent_about(second, c2);
  for (;;) {
    const Frame f = frame_about(unit_vector(g_));
    const DiskPoint b = disk_point(g_);
    const double bu = (r1 + r2 + 2.0) * b.a, bv = (r1 + r2 + 2.0) * b.b;
    seen_.clear();
    for (const Point3D& p : first) {
      const Point3D x = p - c1;
      seen_.push_back({dot(x, f.e1), dot(x, f.e2), dot(x, f.d)});
    }
    shadow_.build(seen_, r1);
    double advance = never;
    for (const Point3D& p : second) {
      const Point3D y = p - c2;
      advance = std::min(
          advance, shadow_.contact_advance({dot(y, f.e1) + bu, dot(y, f.e2) + bv, dot(y, f.d)}));
    }
    ++counts_.moves;
    if (advance == never) {
      ++counts_.misses;
      continue;
    }
    // The second cluster's centre of mass ends at c1 + bu e1 + bv e2 + advance d.
    const Point3D to = c1 + f.e1 * bu + f.e2 * bv + f.d * advance;
    for (Point3D& p : second) p = (p - c2) + to;
    return;
  }
}

void build(std::span<Point3D> c, Collider& collider, Reporter& report) {
  if (c.size() == 1) {
    c[0] = {0.0, 0.0, 0.0};
    return;
  }
  const std::size_t half = c.size() / 2;
  build(c.first(half), collider, report);
  build(c.subspan(half), collider, report);
  collider.collide(c.first(half), c.subspan(half));
  report.merged(static_cast<std::int32_t>(c.size()));
}

}  // namespace

void grow_bcca(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report) {
  Ran3State g = seeded(s.seed);
  centres.assign(static_cast<std::size_t>(s.npart), Point3D{0.0, 0.0, 0.0});
  Collider collider(g, report.counts);
  build(centres, collider, report);
}

}  // namespace aggregate::detail::growth
