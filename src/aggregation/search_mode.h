#pragma once

// Which contact searches the aggregation uses. The plain build (compiled
// with AGGREGATE_PLAIN_SEARCH=1) compares every trial with every monomer by
// the complete searches, measures every cluster afresh and moves every
// cluster of the store; the default indexed build files monomers in cell
// grids and skips work whose result is already known. Both build the same
// aggregates, bit for bit; the plain one is the reference the other is
// tested and measured against.

#ifndef AGGREGATE_PLAIN_SEARCH
#define AGGREGATE_PLAIN_SEARCH 0
#endif

inline constexpr bool plain_search = AGGREGATE_PLAIN_SEARCH != 0;
