#pragma once

#include <cstdint>

// Capacity of every particle array and every per-cluster or per-candidate
// table: the largest aggregate and the largest sample, in monomers.
inline constexpr std::int32_t npd = 80000;

// Centre of one monomer, in units of the monomer radius.
struct Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
