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

// The prefactor against the monomer radius: kf / 2^Df, the power in double
// rounded to a float, the quotient in float.
inline float scaled_prefactor(float rk, float df) {
  const auto p2 = static_cast<float>(std::pow(2.0, static_cast<double>(df)));
  return rk / p2;
}

// Length scale of the fractal law from the scaled prefactor:
// (1/rk)^(1/df) / 2, each step rounded to a float.
inline float length_scale(float rk, float df) {
  const float a = 1.0f / rk;
  const float b = 1.0f / df;
  const auto q = static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
  return q / 2.0f;
}
