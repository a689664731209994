// Diffusion-limited particle-cluster aggregation, off lattice: each monomer
// is launched from a uniform point of the launch sphere, of radius
// R_l = R + 5 about the first monomer (R the cluster's extent), and walks
// until it touches the cluster.
//
// The walk: where the nearest centre is d away, no contact lies within
// d - 2, and the walker jumps to a uniform point of the sphere of that
// radius about itself, which is where a Brownian walker first leaves that
// ball (walk on spheres). Where the free distance d - 2 is below the step
// length, the walker takes a straight step of that length in a uniform
// direction and sticks where the step first touches a monomer.
//
// A walker that leaves the launch sphere is taken off there (kill radius =
// launch radius) and replaced exactly: from distance r a Brownian walker
// comes back to the sphere with probability R_l / r, at a point of density
// proportional to |x - y|^-3 (the exterior Poisson kernel); otherwise it
// escapes, and the next walker comes from infinity, to a uniform point of
// the sphere. So no walker is lost and no kill radius biases the growth.

#include <cmath>

#include "growth/brownian_return.h"
#include "growth/contact.h"
#include "growth/draws.h"
#include "growth/growing_cluster.h"
#include "growth/models.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

constexpr double launch_margin = 5.0;

Point3D walk(const GrowingCluster& c, double step, Ran3State& g, std::int64_t& steps) {
  const double launch = c.extent() + launch_margin;
  Point3D q = unit_vector(g) * launch;
  for (;;) {
    // Back on the sphere, within rounding: the walk goes on from there.
    const double r = norm(q);
    if (r > launch) q = back_to_sphere(q, r, launch, g);
    ++steps;
    const double free = c.clearance(q) - 2.0;
    if (free >= step) {
      q = q + unit_vector(g) * free;
      continue;
    }
    const Point3D u = unit_vector(g);
    const double h = c.first_contact(q, u, step);
    if (h != never) return q + u * h;
    q = q + u * step;
  }
}

}  // namespace

void grow_dla(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report) {
  Ran3State g = seeded(s.seed);
  GrowingCluster cluster(s.npart);
  for (std::int32_t n = 1; n < s.npart; ++n) {
    cluster.add(walk(cluster, s.step, g, report.counts.moves));
    report.merged(n + 1);
  }
  centres.assign(cluster.centres().begin(), cluster.centres().end());
}

}  // namespace aggregate::detail::growth
