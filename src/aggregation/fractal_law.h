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

// Centre distance at which a cluster of np1 monomers and one of npc, each
// with the law's radius of gyration, join into a cluster of np1 + npc with
// the law's: from the float radii in double, np1 npc an integer product,
// the result rounded once.
inline float centre_distance(std::int32_t np1, std::int32_t npc, float rkf1, float df) {
  const float rgc = rg_law(npc, rkf1, df);
  const std::int32_t np3 = np1 + npc;
  const float rg1 = rg_law(np1, rkf1, df);
  const float rg3 = rg_law(np3, rkf1, df);
  const double d3 = np3, d1 = np1, dc = npc, g3 = rg3, g1 = rg1, gc = rgc;
  return static_cast<float>(std::sqrt(d3 * (d3 * (g3 * g3) - d1 * (g1 * g1) - dc * (gc * gc)) /
                                      static_cast<double>(np1 * npc)));
}
