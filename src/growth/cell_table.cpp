/*
 * Insertion, clearing and doubling of the table, whose keys and values sit in parallel arrays
 * probed from slot(key).
 */
#include "growth/cell_table.h"

#include <utility>

namespace aggregate::detail::growth {

std::int32_t& CellTable::insert(std::uint64_t key, std::int32_t fresh) {
  // Growing first leaves a free slot to end the probe; with 16 slots and 8 keys even a present key
  // triggers it.
  if (2 * (size_ + 1) > static_cast<std::int64_t>(keys_.size())) grow();
  std::uint64_t s = slot(key);
  while (keys_[s] != key && keys_[s] != no_key) s = (s + 1) & mask_;
  if (keys_[s] == no_key) {
    keys_[s] = key;
    values_[s] = fresh;
    ++size_;
  }
  return values_[s];
}

void CellTable::clear() {
  keys_.clear();
  values_.clear();
  mask_ = 0;
  size_ = 0;
}

void CellTable::grow() {
  const std::size_t slots = keys_.empty() ? 16 : 2 * keys_.size();
  std::vector<std::uint64_t> keys(slots, no_key);
  std::vector<std::int32_t> values(slots, 0);
  std::swap(keys, keys_);
  std::swap(values, values_);
  // Set before rehashing, since slot() masks with it; slot counts stay powers of two.
  mask_ = slots - 1;
  for (std::size_t s = 0; s < keys.size(); ++s) {
    if (keys[s] == no_key) continue;
    std::uint64_t t = slot(keys[s]);
    while (keys_[t] != no_key) t = (t + 1) & mask_;
    keys_[t] = keys[s];
    values_[t] = values[s];
  }
}

}  // namespace aggregate::detail::growth
