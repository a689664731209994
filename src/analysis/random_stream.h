#pragma once

// Random numbers for the Monte Carlo analyses: one stream per walk (or per
// picture), named by (seed, stream), so that what a walk draws depends on
// its number and not on the thread that runs it or on the walks before it.
//
// The generator is xoshiro256** (Blackman and Vigna, 2021, ACM Trans. Math.
// Softw. 47, 36), its state set by SplitMix64 from the seed and the stream
// number; uniform reals are the top 53 bits of a draw times 2^-53. Both are
// written out here, so that a seed gives the same numbers with every
// compiler and standard library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

class RandomStream {
 public:
  RandomStream(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t z = seed ^ (stream * 0xD1B54A32D192ED03ull);
    for (std::uint64_t& w : s_) w = split_mix(z);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // A direction uniform on the unit sphere (Marsaglia 1972, Ann. Math.
  // Stat. 43, 645: a point (u, v) uniform in the unit disc gives
  // (2u sqrt(1-s), 2v sqrt(1-s), 1 - 2s), s = u^2 + v^2).
  Vec3 direction() {
    double u, v, s;
    do {
      u = 2 * uniform() - 1, v = 2 * uniform() - 1;
      s = u * u + v * v;
    } while (s >= 1);
    const double f = 2 * std::sqrt(1 - s);
    return {u * f, v * f, 1 - 2 * s};
  }

  // An angle uniform in [0, 2 pi), as its cosine and sine (from a point
  // uniform in the unit disc).
  void angle(double& c, double& s) {
    double u, v, r2;
    do {
      u = 2 * uniform() - 1, v = 2 * uniform() - 1;
      r2 = u * u + v * v;
    } while (r2 >= 1 || r2 == 0);
    c = (u * u - v * v) / r2, s = 2 * u * v / r2;
  }

  // Standard normal (Box-Muller, one of the pair).
  double normal() {
    const double u = 1 - uniform();  // in (0, 1]
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * uniform());
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t split_mix(std::uint64_t& z) {
    std::uint64_t r = (z += 0x9E3779B97F4A7C15ull);
    r = (r ^ (r >> 30)) * 0xBF58476D1CE4E5B9ull;
    r = (r ^ (r >> 27)) * 0x94D049BB133111EBull;
    return r ^ (r >> 31);
  }

  std::uint64_t s_[4];
};

}  // namespace aggregate::detail::analysis
