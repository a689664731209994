/*
 * Computes the Kirkwood-Riseman radius from a sum over pairs and the capacitance from random
 * walks, both split into tasks whose results are added once the tasks have run. capacitance fixes
 * the launch sphere, builds the sphere tree for it and then works in batches: run_walks runs a
 * range of walk numbers, and walks_wanted turns the hits so far into the size of the next batch.
 * Walk numbers continue from batch to batch, so each walk has its own random stream.
 */
#include "analysis/hydrodynamics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "analysis/parallel.h"
#include "analysis/random_stream.h"
#include "analysis/sphere_tree.h"

namespace aggregate::detail::analysis {

namespace {

void check_some(const Spheres& s) {
  check_spheres(s);
  if (s.size() == 0) throw std::invalid_argument("no monomer");
}

// sum_{j > i} a_i a_j / r_ij over the rows [first, last), j in order.
double pair_sum(const Spheres& s, std::int64_t first, std::int64_t last) {
  const auto n = static_cast<std::int64_t>(s.size());
  double total = 0;
  for (std::int64_t i = first; i < last; ++i) {
    const Vec3 ci = s.centres[i];
    double row = 0;
    // With equal radii the factor a_i a_j is left out, which takes the common radius as the unit
    // of length.
    if (s.equal_radii()) {
      for (std::int64_t j = i + 1; j < n; ++j) row += 1 / std::sqrt(distance2(ci, s.centres[j]));
    } else {
      for (std::int64_t j = i + 1; j < n; ++j)
        row += s.radii[j] / std::sqrt(distance2(ci, s.centres[j]));
      row *= s.radii[i];
    }
    total += row;
  }
  return total;
}

// The launch sphere: about the centroid or the middle of the box of the
// centres, whichever encloses the aggregate with the smaller radius.
void launch_sphere(const Spheres& s, Vec3& centre, double& radius) {
  Vec3 lo = s.centres[0], hi = s.centres[0], mean;
  for (const Vec3& c : s.centres) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    mean.x += c.x, mean.y += c.y, mean.z += c.z;
  }
  const double n = static_cast<double>(s.size());
  const Vec3 candidates[2] = {{mean.x / n, mean.y / n, mean.z / n},
                              {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}};
  radius = std::numeric_limits<double>::infinity();
  for (const Vec3& c : candidates) {
    double r = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      r = std::max(r, std::sqrt(distance2(s.centres[i], c)) + s.radius(i));
    // The strict comparison keeps the centroid when both candidates give the same radius.
    if (r < radius) radius = r, centre = c;
  }
}

struct Launch {
  Vec3 centre;
  double radius;
};

Vec3 add(const Vec3& a, const Vec3& b, double f) { return {a.x + f * b.x, a.y + f * b.y, a.z + f * b.z}; }

// Back on the launch sphere from x at distance r > R: the point of the
// sphere's harmonic measure seen from x, that of the interior point
// (R/r)^2 x (Kelvin): cos theta from the direction of x drawn by inverting
// its distribution, F(u) = (1 - al^2) / (2 al) (1/sqrt(1 + al^2 - 2 al u)
// - 1/(1 + al)), al = R/r; the azimuth uniform.
Vec3 returned(const Launch& l, const Vec3& x, double r, RandomStream& random) {
  const double al = l.radius / r;
  // Solves F(u) = U for the root in F. U = 0 gives 1 + al, hence u = -1, and U = 1 gives 1 - al,
  // hence u = 1; for al = 0.5 and U = 0.5 the root is 0.75 and u = 0.6875, so points facing x are
  // favoured.
  const double root = (1 - al * al) / (1 - al + 2 * al * random.uniform());
  // Rounding could push u just past 1 in size, and the square root of 1 - u * u below would then
  // be NaN.
  const double u = std::clamp((1 + al * al - root * root) / (2 * al), -1.0, 1.0);
  const Vec3 axis{(x.x - l.centre.x) / r, (x.y - l.centre.y) / r, (x.z - l.centre.z) / r};
  // Two unit vectors across the axis.
  const Vec3 helper = std::fabs(axis.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 e1{axis.y * helper.z - axis.z * helper.y, axis.z * helper.x - axis.x * helper.z,
          axis.x * helper.y - axis.y * helper.x};
  // The helper is the x axis only where |axis.x| < 0.6, otherwise the y axis with |axis.y| at most
  // 0.8, so this length is at least 0.6 and the division is well conditioned.
  const double e1n = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
  e1 = {e1.x / e1n, e1.y / e1n, e1.z / e1n};
  const Vec3 e2{axis.y * e1.z - axis.z * e1.y, axis.z * e1.x - axis.x * e1.z, axis.x * e1.y - axis.y * e1.x};
  double cp, sp;
  random.angle(cp, sp);
  const double w = std::sqrt(1 - u * u);
  const Vec3 d{u * axis.x + w * (cp * e1.x + sp * e2.x), u * axis.y + w * (cp * e1.y + sp * e2.y),
               u * axis.z + w * (cp * e1.z + sp * e2.z)};
  return add(l.centre, d, l.radius);
}

constexpr std::int64_t step_limit = 100'000'000;  // per walk; never met by a walk that ends

// One walk: true when absorbed. Adds its jumps to `steps`.
bool walk(const SphereTree& tree, const Launch& l, double shell, RandomStream& random,
          std::int64_t& steps) {
  Vec3 x = add(l.centre, random.direction(), l.radius);
  std::int32_t nearest = -1;
  for (std::int64_t k = 0; k < step_limit; ++k) {
    const double d = tree.distance(x, nearest);
    // Tested before the jump, so a walk that starts within the shell of a surface is absorbed with
    // no step counted.
    if (d < shell) return true;
    x = add(x, random.direction(), d);
    ++steps;
    const double r = std::sqrt(distance2(x, l.centre));
    if (r <= l.radius) continue;
    // With R = 10 and r = 12.5 the walk goes on with probability 0.8 and otherwise escapes for
    // good.
    if (random.uniform() >= l.radius / r) return false;
    x = returned(l, x, r, random);
  }
  // A walk that runs into step_limit counts as not absorbed, though its jumps remain in steps.
  return false;
}

constexpr std::int64_t walks_per_task = 4096;

void check(const WalkOptions& o) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(o.relative_error > 0) || !std::isfinite(o.relative_error))
    throw std::invalid_argument("the relative error of the capacitance must be a positive finite number");
  if (!(o.shell > 0) || !std::isfinite(o.shell))
    throw std::invalid_argument("the absorbing shell must be a positive finite number");
  if (o.walks < 0 || o.max_walks < 1)
    throw std::invalid_argument("the number of walks must be positive");
  if (!(o.launch_radius >= 0) || !std::isfinite(o.launch_radius))
    throw std::invalid_argument("the launch radius must be a finite number");
}

// Walks [first, first + count) on the threads: hits and jumps.
void run_walks(const SphereTree& tree, const Launch& l, const WalkOptions& o, std::int64_t first,
               std::int64_t count, std::int64_t& hits, std::int64_t& steps) {
  // Rounded up: 10000 walks make 3 tasks, the last one with 1808 walks.
  const std::int64_t tasks = (count + walks_per_task - 1) / walks_per_task;
  std::vector<std::int64_t> task_hits(static_cast<std::size_t>(tasks)), task_steps(task_hits.size());
  run_tasks(tasks, o.threads, [&](std::int64_t t, int) {
    const std::int64_t begin = first + t * walks_per_task;
    const std::int64_t end = std::min(first + count, begin + walks_per_task);
    for (std::int64_t w = begin; w < end; ++w) {
      // Seeded by the global walk number, not the task, so the split into tasks and batches leaves
      // each walk's draws unchanged.
      RandomStream random(o.seed, static_cast<std::uint64_t>(w));
      // Each task writes to its own slots, so the counters need no lock.
      if (walk(tree, l, o.shell, random, task_steps[t])) ++task_hits[t];
    }
  });
  for (std::int64_t t = 0; t < tasks; ++t) hits += task_hits[t], steps += task_steps[t];
}

// Walks still needed for the standard error to be relative_error of C
// after `walks` with `hits`, in whole tasks; 0 when met.
std::int64_t walks_wanted(std::int64_t walks, std::int64_t hits, double relative_error) {
  // The hits are binomial, so the relative standard error of p, and of C = R p, is sqrt((1 - p) /
  // (p walks)).
  const double p = static_cast<double>(hits) / static_cast<double>(walks);
  if (hits > 0 && std::sqrt((1 - p) / (p * static_cast<double>(walks))) <= relative_error) return 0;
  // Without hits p = 0 would divide by zero below; half a hit is assumed instead, which asks for a
  // much larger batch.
  const double q = hits > 0 ? p : 0.5 / static_cast<double>(walks);
  // The 2 % margin makes it likelier that the next batch is the last. For p = 0.5 and an error of
  // 1e-3 this is 1.02 million; after 16384 walks, 246 more tasks are asked for, or 1007616 walks.
  const double needed = (1 - q) / (q * relative_error * relative_error) * 1.02;
  const double more = std::max(needed - static_cast<double>(walks), static_cast<double>(walks_per_task));
  // The cap at 1e15 keeps the conversion to an integer in range when the wanted error is tiny.
  return static_cast<std::int64_t>(std::ceil(std::min(more, 1e15) / walks_per_task)) * walks_per_task;
}

}  // namespace

double kirkwood_riseman_radius(const Spheres& s, int threads) {
  check_some(s);
  const auto n = static_cast<std::int64_t>(s.size());
  // The blocks depend on n and not on the thread count, and the partial sums are added in block
  // order, so rounding is the same for any number of threads.
  const std::vector<std::int64_t> rows = pair_row_blocks(n, std::min<std::int64_t>(n, 512));
  const auto blocks = static_cast<std::int64_t>(rows.size()) - 1;
  std::vector<double> partial(static_cast<std::size_t>(std::max<std::int64_t>(blocks, 0)));
  run_tasks(blocks, threads, [&](std::int64_t b, int) { partial[b] = pair_sum(s, rows[b], rows[b + 1]); });
  double pairs = 0, radii = 0;
  for (const double p : partial) pairs += p;
  for (std::size_t i = 0; i < s.size(); ++i) radii += s.radius(i);
  // pair_sum takes each pair once, hence the factor 2. A touching dimer has radii = 2 and pairs =
  // 0.5, giving 4 / 3.
  return radii * radii / (radii + 2 * pairs);
}

Capacitance capacitance(const Spheres& s, const WalkOptions& o) {
  check_some(s);
  check(o);
  Capacitance c;
  Launch l{};
  launch_sphere(s, l.centre, l.radius);
  // A requested radius can only enlarge the sphere, since walks must start outside the aggregate.
  // This has to come before the tree, which is built for the final radius.
  if (o.launch_radius > 0) l.radius = std::max(l.radius, o.launch_radius);
  c.launch_centre = l.centre, c.launch_radius = l.radius, c.shell = o.shell, c.seed = o.seed;
  const SphereTree tree(s, l.centre, l.radius, o.threads);
  // Without a fixed number of walks, a first batch of at most 16384 provides the estimate of p
  // that sizes the next.
  std::int64_t next = o.walks > 0 ? o.walks : std::min<std::int64_t>(o.max_walks, 4 * walks_per_task);
  while (next > 0) {
    run_walks(tree, l, o, c.walks, next, c.hits, c.steps);
    c.walks += next;
    // The remaining allowance reaches 0 at max_walks and ends the loop, so the standard error may
    // then still exceed relative_error.
    next = o.walks > 0 ? 0 : std::min(walks_wanted(c.walks, c.hits, o.relative_error), o.max_walks - c.walks);
  }
  const double p = static_cast<double>(c.hits) / static_cast<double>(c.walks);
  c.value = l.radius * p;
  c.standard_error = l.radius * std::sqrt(p * (1 - p) / static_cast<double>(c.walks));
  return c;
}

// Diameter of the circle with the given area: an area of pi, that of a monomer of radius 1, gives
// 2.
double free_molecular_mobility_diameter(double projected_area) {
  return 2 * std::sqrt(projected_area / std::numbers::pi);
}

}  // namespace aggregate::detail::analysis
