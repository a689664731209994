/*
 * Maps the item numbers of a folder to size and seed and back, with the seeds running fastest; the
 * seed list must not be empty where an item is looked up.
 */
#include "ensemble/batch.h"

#include <algorithm>

namespace aggregate::detail::ensemble {

std::vector<std::int32_t> sizes_of(const BatchOptions& o) {
  return o.sizes.empty() ? std::vector<std::int32_t>{o.settings.npart} : o.sizes;
}

std::int64_t items_of(const BatchOptions& o) {
  return static_cast<std::int64_t>(std::max<std::size_t>(o.sizes.size(), 1)) * o.seeds.size();
}

aggregate::Settings settings_at(const BatchOptions& o, std::int64_t item) {
  aggregate::Settings s = o.settings;
  if (o.sizes.empty()) return s;
  // With sizes 100 and 200 and 50 seeds, item 73 has size index 73 / 50 = 1, so N is 200, and
  // seed_at takes position 23.
  s.npart = o.sizes[static_cast<std::size_t>(item / o.seeds.size())];
  if (s.nsamp == 0) s.nsamp = s.npart;
  return s;
}

std::int32_t seed_at(const BatchOptions& o, std::int64_t item) {
  return o.seeds.at(item % o.seeds.size());
}

std::optional<std::int64_t> item_of(const BatchOptions& o, std::int64_t npart, std::int64_t seed) {
  const std::vector<std::int32_t> sizes = sizes_of(o);
  // The binary search relies on the sizes being ascending.
  const auto at = std::lower_bound(sizes.begin(), sizes.end(), npart);
  const std::optional<std::int64_t> p = o.seeds.position_of(seed);
  if (at == sizes.end() || *at != npart || !p) return std::nullopt;
  return (at - sizes.begin()) * o.seeds.size() + *p;
}

std::string item_name(const BatchOptions& o, std::int64_t item) {
  std::string name = std::to_string(seed_at(o, item));
  if (!o.sizes.empty()) name += " (N " + std::to_string(settings_at(o, item).npart) + ")";
  return name;
}

}  // namespace aggregate::detail::ensemble
