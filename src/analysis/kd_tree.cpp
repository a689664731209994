/*
 * Finds exact nearest-neighbour distances by halving the centres recursively at the median of
 * their widest axis. The constructor permutes order_, an index array, so that each node owns a
 * contiguous range of it, and search walks the nodes with a running best squared distance. The
 * centres are viewed through a span and not copied, so they must outlive the tree and stay
 * unchanged.
 */
#include "analysis/kd_tree.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace aggregate::detail::analysis {

namespace {

constexpr std::int32_t leaf_size = 8;

double coordinate(const Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

KdTree::KdTree(std::span<const Vec3> centres) : centres_(centres), order_(centres.size()) {
  std::iota(order_.begin(), order_.end(), 0);
  if (!order_.empty()) build(0, static_cast<std::int32_t>(order_.size()));
}

std::int32_t KdTree::build(std::int32_t begin, std::int32_t end) {
  const auto id = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(Node{begin, end});
  // A leaf keeps left = -1, which is how search recognises it.
  if (end - begin <= leaf_size) return id;
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = coordinate(centres_[order_[begin]], a);
  for (std::int32_t k = begin; k < end; ++k)
    for (int a = 0; a < 3; ++a) {
      const double v = coordinate(centres_[order_[k]], a);
      lo[a] = std::min(lo[a], v), hi[a] = std::max(hi[a], v);
    }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
  const std::int32_t mid = begin + (end - begin) / 2;
  // Only the median is put in place, and equal coordinates may land on both sides. Splitting by
  // position leaves neither half empty, so the recursion ends even if all centres coincide.
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                   [&](std::int32_t a, std::int32_t b) {
                     return coordinate(centres_[a], axis) < coordinate(centres_[b], axis);
                   });
  const double split = coordinate(centres_[order_[mid]], axis);
  const std::int32_t left = build(begin, mid);
  const std::int32_t right = build(mid, end);
  // Looked up by index only now, because the recursive calls append to nodes_ and may move its
  // elements.
  Node& node = nodes_[id];
  node.axis = axis, node.split = split, node.left = left, node.right = right;
  return id;
}

double KdTree::nearest2(std::int32_t i) const {
  double best = std::numeric_limits<double>::infinity();
  if (!nodes_.empty()) search(0, i, best);
  return best;
}

// Left subtree: coordinates <= split; right subtree: coordinates >= split.
void KdTree::search(std::int32_t id, std::int32_t i, double& best) const {
  const Node& node = nodes_[id];
  if (node.left < 0) {
    for (std::int32_t k = node.begin; k < node.end; ++k) {
      const std::int32_t j = order_[k];
      // Excluded by index, not by position, so another centre at the same point gives 0.
      if (j != i) best = std::min(best, distance2(centres_[i], centres_[j]));
    }
    return;
  }
  const double gap = coordinate(centres_[i], node.axis) - node.split;
  const std::int32_t near = gap < 0 ? node.left : node.right;
  const std::int32_t far = gap < 0 ? node.right : node.left;
  search(near, i, best);
  // Any centre across the splitting plane is at least |gap| away, so the far side is skipped once
  // gap squared exceeds the best found on the near side.
  if (gap * gap <= best) search(far, i, best);
}

}  // namespace aggregate::detail::analysis
