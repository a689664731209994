/*
 * Turns shard choices into ShardPlan values and back into text. parse_shard reads K/M, and
 * parse_shard_line reads back what shard_line wrote by handing its K/M part to parse_shard, so
 * both keep the same limits. shard_list folds sorted numbers into ranges.
 */
#include "ensemble/shard.h"

#include <charconv>

namespace aggregate::detail::ensemble {

namespace {

// A whole number in plain decimal digits (no sign, no spaces), 1 to max.
bool whole(std::string_view t, std::int64_t max, std::int64_t& v) {
  // Eighteen digits always fit in 64 bits, so from_chars cannot overflow and its result needs no
  // check.
  if (t.empty() || t.size() > 18) return false;
  for (const char c : t)
    if (c < '0' || c > '9') return false;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v >= 1 && v <= max;
}

}  // namespace

std::optional<ShardPlan> parse_shard(std::string_view text, std::string& problem) {
  const std::size_t slash = text.find('/');
  ShardPlan s;
  const std::string shown = "--shard " + std::string(text);
  // M is read first; in "3/4/5" the part after the first slash is "4/5", which is refused for its
  // slash.
  if (slash == std::string_view::npos || !whole(text.substr(slash + 1), max_shards, s.m) ||
      !whole(text.substr(0, slash), max_shards, s.k)) {
    problem = shown + ": give K/M, this run being shard K of M (1 <= K <= M <= " +
              std::to_string(max_shards) + ")";
    return std::nullopt;
  }
  if (s.k > s.m) {
    problem = shown + ": shard " + std::to_string(s.k) + " is beyond the " + std::to_string(s.m) +
              " shards (K is 1 to M)";
    return std::nullopt;
  }
  return s;
}

std::string shard_line(const ShardPlan& s) {
  return "# shard: " + std::to_string(s.k) + "/" + std::to_string(s.m) +
         " offset=" + std::to_string(s.offset);
}

std::optional<ShardPlan> parse_shard_line(std::string_view line) {
  constexpr std::string_view head = "# shard: ", key = " offset=";
  if (line.substr(0, head.size()) != head) return std::nullopt;
  line.remove_prefix(head.size());
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string problem;
  auto s = parse_shard(line.substr(0, at), problem);
  const std::string_view offset = line.substr(at + key.size());
  if (!s) return std::nullopt;
  // whole takes nothing below 1, so an offset of zero is accepted here and s keeps its default of
  // 0.
  if (offset == "0") return s;
  if (!whole(offset, INT64_MAX / 4, s->offset)) return std::nullopt;
  return s;
}

std::string shard_list(const std::vector<std::int64_t>& v) {
  std::string out;
  for (std::size_t a = 0; a < v.size();) {
    // Positions a to b hold one run of consecutive numbers: {2,5,6,7} gives "2", then a=1 and b=3
    // give "5-7".
    std::size_t b = a;
    while (b + 1 < v.size() && v[b + 1] == v[b] + 1) ++b;
    if (!out.empty()) out += ",";
    out += std::to_string(v[a]);
    if (b > a) out += "-" + std::to_string(v[b]);
    a = b + 1;
  }
  return out;
}

}  // namespace aggregate::detail::ensemble
