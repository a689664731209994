#pragma once

// The monomers of a sample not yet joined, in their order: positions
// 1..n of a Fenwick tree of counts (entry i holds the count of the
// positions i - lowbit(i) + 1 .. i), so that the k-th of those left is
// found and taken in about log2 n steps.

#include <cstdint>
#include <span>

namespace aggregate::detail {

// Every position 1..n present; tree has room for entries 0..n.
inline void unjoined_start(std::span<std::int32_t> tree, std::int32_t n) {
  tree[0] = 0;
  for (std::int32_t i = 1; i <= n; ++i) tree[i] = i & -i;
}

// The position of the k-th present one (1 <= k <= those present), taken.
inline std::int32_t unjoined_take(std::span<std::int32_t> tree, std::int32_t n, std::int32_t k) {
  std::int32_t step = 1;
  while (2 * step <= n) step *= 2;
  std::int32_t pos = 0;  // the present ones up to pos are fewer than k
  for (; step > 0; step /= 2) {
    if (pos + step <= n && tree[pos + step] < k) {
      pos += step;
      k -= tree[pos];
    }
  }
  ++pos;
  for (std::int32_t i = pos; i <= n; i += i & -i) --tree[i];
  return pos;
}

}  // namespace aggregate::detail
