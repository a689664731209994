#pragma once

// Which contact searches the sticking procedures use: a policy type that
// the procedures take as a template parameter, with a stage of its own
// wherever the two differ.
//
// IndexedSearch files monomers in cell grids, marks the blocked arcs of a
// contact circle, carries the growing cluster's measures from one monomer
// to the next and skips work whose result is already known. PlainSearch
// compares every trial with every monomer by the complete searches,
// measures every cluster afresh and moves every cluster of the store. Both
// build the same aggregates, bit for bit: the plain one is the reference
// the other is tested and measured against.

#include <cstdint>

namespace aggregate::detail {

struct IndexedSearch {
  static constexpr bool indexed = true;
};
struct PlainSearch {
  static constexpr bool indexed = false;
};

// Below this size a cluster is searched pair by pair rather than by cells.
inline constexpr std::int32_t grid_threshold = 32;

}  // namespace aggregate::detail
