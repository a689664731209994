/*
 * Finds how far a point is from the nearest sphere surface by trying the cheapest source first:
 * the neighbour list of the caller's previous sphere, then the free-space grid, then the tree. The
 * constructor copies the spheres, and build() reorders that copy in place so that each node owns
 * one contiguous range, while the neighbour lists and xyzr_ keep the input order. The index stored
 * in each sphere links the two orders, so `nearest` is an input index on every path. Queries leave
 * the tree unchanged and carry their state from step to step only through `nearest`.
 */
#include "analysis/sphere_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/cell_grid.h"

namespace aggregate::detail::analysis {

namespace {

// The conversion to float rounds to nearest and may land above v, which would leave a centre
// outside its box; one step down restores the bound. For v = 0.1 the nearest float is about
// 0.1000000015, so the float below it is returned.
float down(double v) {
  const auto f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float up(double v) {
  const auto f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

SphereTree::SphereTree(const Spheres& s, const Vec3& centre, double reach, int threads)
    : free_(s, centre, reach, threads) {
  spheres_.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    spheres_.push_back({s.centres[i].x, s.centres[i].y, s.centres[i].z, s.radius(i),
                        static_cast<std::int32_t>(i)});
  // An estimate only: 9 spheres split into leaves of 4 and 5, so there may be more nodes than this
  // and the vector may still grow.
  nodes_.reserve(2 * s.size() / leaf_size + 2);
  if (!spheres_.empty()) build(0, static_cast<std::int32_t>(spheres_.size()));
  slot_.resize(s.size());
  for (std::size_t k = 0; k < spheres_.size(); ++k) slot_[spheres_[k].index] = static_cast<std::int32_t>(k);
  list_neighbours(s);
}

void SphereTree::list_neighbours(const Spheres& s) {
  const std::size_t n = s.size();
  xyzr_.resize(4 * n);
  double r_max = 0;
  for (std::size_t i = 0; i < n; ++i) {
    xyzr_[4 * i] = s.centres[i].x, xyzr_[4 * i + 1] = s.centres[i].y;
    xyzr_[4 * i + 2] = s.centres[i].z, xyzr_[4 * i + 3] = s.radius(i);
    r_max = std::max(r_max, s.radius(i));
  }
  std::vector<std::vector<std::int32_t>> lists(n);
  // Each sphere lists itself, so no list is empty.
  for (std::size_t i = 0; i < n; ++i) lists[i].push_back(static_cast<std::int32_t>(i));
  if (n > 1) {
    // The grid selects by centre distance alone, so it must reach the largest limit of any pair;
    // the exact test per pair follows. With unit radii both are 2 + 4 = 6.
    const double reach = 2 * r_max + 2 * near;
    const CellGrid grid(s.centres, reach);
    grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
      const double limit = s.radius(i) + s.radius(j) + 2 * near;
      if (d2 <= limit * limit) lists[i].push_back(j), lists[j].push_back(i);
    });
  }
  first_.assign(1, 0);
  for (auto& l : lists) {
    // Ascending indices make the lowest index win a tie in neighbour_distance, whatever order the
    // grid visits pairs in.
    std::sort(l.begin(), l.end());
    neighbours_.insert(neighbours_.end(), l.begin(), l.end());
    first_.push_back(static_cast<std::int32_t>(neighbours_.size()));
  }
}

std::int32_t SphereTree::build(std::int32_t begin, std::int32_t end) {
  const auto id = static_cast<std::int32_t>(nodes_.size());
  // Holds the place before the children are built, so the root is node 0. The node is filled in a
  // local and stored last, because the recursion may reallocate nodes_.
  nodes_.push_back({});
  Node node;
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = std::numeric_limits<double>::infinity(), hi[a] = -lo[a];
  node.r_max = 0;
  for (std::int32_t k = begin; k < end; ++k) {
    const double p[3] = {spheres_[k].x, spheres_[k].y, spheres_[k].z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    node.r_max = std::max(node.r_max, up(spheres_[k].r));
  }
  for (int a = 0; a < 3; ++a) node.low[a] = down(lo[a]), node.high[a] = up(hi[a]);
  node.begin = begin, node.end = end;
  if (end - begin > leaf_size) {
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    const std::int32_t mid = begin + (end - begin) / 2;
    auto coordinate = [axis](const Sphere& s) { return axis == 0 ? s.x : axis == 1 ? s.y : s.z; };
    // Splitting by count leaves both halves non-empty even when centres coincide, and keeps the
    // depth logarithmic. The index breaks ties, so which spheres go to each half is fully
    // determined.
    std::nth_element(spheres_.begin() + begin, spheres_.begin() + mid, spheres_.begin() + end,
                     [&](const Sphere& a, const Sphere& b) {
                       return coordinate(a) < coordinate(b) ||
                              (coordinate(a) == coordinate(b) && a.index < b.index);
                     });
    node.left = build(begin, mid);
    node.right = build(mid, end);
  }
  nodes_[id] = node;
  return id;
}

double SphereTree::box_distance2(const Node& n, const Vec3& x) const {
  const double ex = std::max({n.low[0] - x.x, x.x - n.high[0], 0.0});
  const double ey = std::max({n.low[1] - x.y, x.y - n.high[1], 0.0});
  const double ez = std::max({n.low[2] - x.z, x.z - n.high[2], 0.0});
  return ex * ex + ey * ey + ez * ez;
}

// Needs a valid index in `nearest` and x within `near` of that sphere's surface; otherwise the
// list may lack the true nearest.
double SphereTree::neighbour_distance(const Vec3& x, std::int32_t& nearest) const {
  auto surface = [&](std::int32_t j) {
    const double* p = &xyzr_[4 * static_cast<std::size_t>(j)];
    const double dx = x.x - p[0], dy = x.y - p[1], dz = x.z - p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) - p[3];
  };
  double best = std::numeric_limits<double>::infinity();
  std::int32_t at = nearest;
  for (std::int32_t k = first_[nearest]; k < first_[nearest + 1]; ++k) {
    const std::int32_t j = neighbours_[k];
    const double d = surface(j);
    if (d < best) best = d, at = j;
  }
  nearest = at;
  return best;
}

double SphereTree::distance(const Vec3& x, std::int32_t& nearest) const {
  double own = std::numeric_limits<double>::infinity();
  if (nearest >= 0) {
    const double* p = &xyzr_[4 * static_cast<std::size_t>(nearest)];
    const double dx = x.x - p[0], dy = x.y - p[1], dz = x.z - p[2];
    own = std::sqrt(dx * dx + dy * dy + dz * dz) - p[3];
    if (own <= near) return neighbour_distance(x, nearest);
  }
  const double clear = free_.bound(x);
  // `nearest` is left as it was here, and still serves as the hint for the next call.
  if (clear >= near) return clear;
  const double found = tree_distance(x, nearest, own);
  // The tree may have skipped a slightly nearer sphere, so a close result is made exact from the
  // list.
  if (found <= near) return neighbour_distance(x, nearest);
  // A skipped surface may lie nearer than the best found, but not nearer than this: found = 5
  // gives 4. As found exceeds 2, the result exceeds 1.6.
  return found / (1 + slack);
}

// A node is searched only if its box is closer than best / (1 + slack) +
// r_max (compared in squares, without roots): whatever is left out lies at
// least best / (1 + slack) away.
double SphereTree::tree_distance(const Vec3& x, std::int32_t& nearest, double best) const {
  auto try_sphere = [&](std::int32_t k) {
    const Sphere& s = spheres_[k];
    const double dx = x.x - s.x, dy = x.y - s.y, dz = x.z - s.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz) - s.r;
    if (d < best) best = d, nearest = s.index;
  };
  auto worth = [&](const Node& n, double box2) {
    // Inside a sphere best is negative and reach may be too; squaring would hide the sign. With
    // best = -3 and r_max = 1, reach is -1.4, and its square would wrongly admit nearby boxes.
    const double reach = best / (1 + slack) + n.r_max;
    return reach > 0 && box2 < reach * reach;
  };
  if (nodes_.empty()) return best;
  // Each level descended adds at most one entry net, and halving 32-bit counts gives about 30
  // levels, so 64 is ample.
  std::int32_t stack[64];
  double bound[64];
  int top = 0;
  stack[top] = 0, bound[top++] = box_distance2(nodes_[0], x);
  while (top > 0) {
    --top;
    const Node& n = nodes_[stack[top]];
    // Tested again on leaving the stack, since best may have shrunk after the node was pushed.
    if (!worth(n, bound[top])) continue;
    if (n.left < 0) {
      for (std::int32_t k = n.begin; k < n.end; ++k) try_sphere(k);
      continue;
    }
    const double dl = box_distance2(nodes_[n.left], x), dr = box_distance2(nodes_[n.right], x);
    // The nearer child is taken first: pushed last.
    const bool left_first = dl < dr;
    stack[top] = left_first ? n.right : n.left, bound[top++] = left_first ? dr : dl;
    stack[top] = left_first ? n.left : n.right, bound[top++] = left_first ? dl : dr;
  }
  return best;
}

}  // namespace aggregate::detail::analysis
