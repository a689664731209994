#include "random/ran3.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr std::int32_t mbig = 1000000000;
constexpr std::int32_t mseed = 161803398;
constexpr std::int32_t mz = 0;
constexpr float fac = 1.0e-9f;

// The generator state: one instance for the whole run, zero at start.
struct Ran3State {
  std::int32_t iff = 0;
  std::array<std::int32_t, 56> ma{};  // entries 1..55
  std::int32_t inext = 0;
  std::int32_t inextp = 0;
};
Ran3State state;

// Signed 32-bit arithmetic that wraps around, as the seeding of large seeds
// requires: computed in unsigned 32 bits and read back as signed.
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t magnitude(std::int32_t s) {
  // -2147483648 stays itself, as two's-complement negation gives.
  return s < 0 ? wrap_sub(0, s) : s;
}

void seed(std::int32_t& idum) {
  state.iff = 1;
  std::int32_t mj = wrap_sub(mseed, magnitude(idum));
  mj = mj % mbig;  // truncating remainder: keeps the sign of mj
  state.ma[55] = mj;
  std::int32_t mk = 1;
  for (std::int32_t i = 1; i <= 54; ++i) {
    const std::int32_t ii = (21 * i) % 55;
    state.ma[ii] = mk;
    mk = wrap_sub(mj, mk);
    if (mk < mz) mk = wrap_add(mk, mbig);
    mj = state.ma[ii];
  }
  for (int k = 1; k <= 4; ++k) {
    for (std::int32_t i = 1; i <= 55; ++i) {
      state.ma[i] = wrap_sub(state.ma[i], state.ma[1 + (i + 30) % 55]);
      if (state.ma[i] < mz) state.ma[i] = wrap_add(state.ma[i], mbig);
    }
  }
  state.inext = 0;
  state.inextp = 31;
  idum = 1;
}

// mj * fac formed exactly and rounded once to a float: fac is its 24-bit
// significand times a power of two, the integer product of mj and that
// significand is exact in 64 bits, its conversion to float is the one
// rounding, and the power-of-two scale that follows is exact for every
// result the range test can accept.
constexpr int fac_exponent = std::bit_cast<std::uint32_t>(fac) >> 23 & 0xff;  // biased
constexpr std::int64_t fac_significand = (std::bit_cast<std::uint32_t>(fac) & 0x7fffff) | 0x800000;
constexpr float fac_scale = std::bit_cast<float>(static_cast<std::uint32_t>(fac_exponent - 23) << 23);
static_assert(static_cast<double>(fac_significand) * static_cast<double>(fac_scale) ==
              static_cast<double>(fac));

float scaled(std::int32_t mj) {
  return static_cast<float>(static_cast<std::int64_t>(mj) * fac_significand) * fac_scale;
}

}  // namespace

float ran3(std::int32_t& idum) {
  for (;;) {
    if (idum < 0 || state.iff == 0) seed(idum);
    if (++state.inext == 56) state.inext = 1;
    if (++state.inextp == 56) state.inextp = 1;
    std::int32_t mj = wrap_sub(state.ma[state.inext], state.ma[state.inextp]);
    // Back into range without a branch: the sign of a difference of table
    // entries is as good as random, and a guess at it would miss half the time.
    mj = wrap_add(mj, mbig & (mj >> 31));
    state.ma[state.inext] = mj;
    const float r = scaled(mj);
    // The range test is made at 64 bits: the float nearest 1e-8 lies below
    // the double 1e-8 and must be redrawn.
    if (static_cast<double>(r) >= 1.0e-8 && static_cast<double>(r) < 1.0) return r;
  }
}

void ran3_unseed() { state = Ran3State{}; }
