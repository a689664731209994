#pragma once

// Shards of a batch: M runs that together build every aggregate once, each
// anywhere that sees the same folder.
//
// The work of a run is numbered 0, 1, 2, ...: the seeds of the list in
// their order, and for a sweep the rows one after another in the order of
// the sweep file. Item i belongs to shard (i mod M) + 1. Shards are so
// balanced to one aggregate of each size, whatever the sizes of a sweep.
// A folder's items start at its `offset` (0 for a single batch, the number
// of seeds of the rows before it for a row of a sweep), so that a seed at
// position p of the folder's list is item offset + p.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aggregate::detail::ensemble {

struct ShardPlan {
  std::int64_t k = 1, m = 1;  // this run is shard k of m, 1 <= k <= m
  std::int64_t offset = 0;    // item number of the folder's first seed

  // The shard that builds the seed at position p of the folder's list.
  std::int64_t owner(std::int64_t p) const { return (offset + p) % m + 1; }
  bool owns(std::int64_t p) const { return owner(p) == k; }
  // The first position of the folder that this shard builds (the next ones
  // follow every m).
  std::int64_t first() const { return ((k - 1 - offset) % m + m) % m; }
  // How many of the folder's `size` positions are this shard's.
  std::int64_t count(std::int64_t size) const {
    const std::int64_t f = first();
    return f >= size ? 0 : (size - 1 - f) / m + 1;
  }
};

inline constexpr std::int64_t max_shards = 1000000;

// "K/M" with 1 <= K <= M <= max_shards, plain decimal digits. The problem
// names the option and says what is wrong.
std::optional<ShardPlan> parse_shard(std::string_view text, std::string& problem);

// The line a part of the manifest records its shard with, after the
// options line: "# shard: 3/4 offset=0".
std::string shard_line(const ShardPlan& s);
// Reads that line back; nothing when it is not one.
std::optional<ShardPlan> parse_shard_line(std::string_view line);

// Shard numbers as ranges, in the form sbatch's --array takes: "2,5-7".
std::string shard_list(const std::vector<std::int64_t>& sorted_unique);

}  // namespace aggregate::detail::ensemble
