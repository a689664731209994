#pragma once

#include <cmath>
#include <cstdint>

// Radius of gyration that the fractal law prescribes for a cluster of n
// monomers, in monomer radii: 2 rkf1 n^(1/df), the power in double with
// the exponent formed in double from the float df, the product rounded once.
inline float rg_law(std::int32_t n, float rkf1, float df) {
  return static_cast<float>(2.0 * static_cast<double>(rkf1) *
                            std::pow(static_cast<double>(n), 1.0 / static_cast<double>(df)));
}
