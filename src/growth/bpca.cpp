// Ballistic particle-cluster aggregation: each monomer comes from afar on a
// straight line, uniform among the lines that can reach the cluster (a
// direction uniform on the sphere, an impact point uniform in the disk
// across it that covers the cluster's shadow), and sticks where it first
// touches; a line that misses is drawn again.

#include <cmath>

#include "growth/contact.h"
#include "growth/draws.h"
#include "growth/growing_cluster.h"
#include "growth/models.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

// Length of the straight pieces tested monomer by monomer where the
// distance levels see a centre within reach.
constexpr double piece = 2.0;

// Where a monomer on the line start + t d (t from 0 to length) first
// touches the cluster, or a non-finite point when it passes by.
bool march(const GrowingCluster& c, const Point3D& start, const Point3D& d, double length,
           Point3D& hit) {
  double t = 0.0;
  while (t <= length) {
    const Point3D q = start + d * t;
    // No centre within 2 + free of q: the line is clear that far.
    const double free = c.clearance(q) - 2.0;
    if (free >= piece) {
      t += free;
      continue;
    }
    const double h = c.first_contact(q, d, piece);
    if (h != never) {
      hit = q + d * h;
      return true;
    }
    t += piece;
  }
  return false;
}

Point3D arrive(const GrowingCluster& c, Ran3State& g, GrowthOutcome& counts) {
  // Every centre lies within `extent` of the origin: a line farther than
  // extent + 2 from it touches none.
  const double reach = c.extent() + 2.0;
  for (;;) {
    const Frame f = frame_about(unit_vector(g));
    const DiskPoint b = disk_point(g);
    const Point3D offset = f.e1 * (reach * b.a) + f.e2 * (reach * b.b);
    const double half = reach * std::sqrt(1.0 - (b.a * b.a + b.b * b.b));
    Point3D hit;
    ++counts.moves;
    if (march(c, offset - f.d * half, f.d, 2.0 * half, hit)) return hit;
    ++counts.misses;
  }
}

}  // namespace

void grow_bpca(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report) {
  Ran3State g = seeded(s.seed);
  GrowingCluster cluster(s.npart);
  for (std::int32_t n = 1; n < s.npart; ++n) {
    cluster.add(arrive(cluster, g, report.counts));
    report.merged(n + 1);
  }
  centres.assign(cluster.centres().begin(), cluster.centres().end());
}

}  // namespace aggregate::detail::growth
