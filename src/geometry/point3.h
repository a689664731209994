#pragma once

#include <cstdint>

// Capacity of every particle array and every per-cluster or per-candidate
// table: the largest aggregate and the largest sample, in monomers.
inline constexpr std::int32_t npd = 80000;

// Centre of one monomer, in units of the monomer radius. Trivial, like a
// float: `Point3 p;` leaves it unset and `Point3{}` is the origin, so that
// the tables of fixed capacity that hold centres cost memory only where a
// build writes them.
struct Point3 {
  float x;
  float y;
  float z;
};
