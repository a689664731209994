#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace aggregate::detail {

// The uniform generator of a build: Knuth's subtractive method on a table
// of 55 integers modulo 10^9. Returns 32-bit floats in [1e-8, 1).
//
// Each draw replaces one table entry by its difference with the entry 24
// draws back, cycling through the 55 entries in order. The table is renewed
// a whole cycle at a time and handed out entry by entry: the stream is the
// same as renewing one entry per draw, and a draw costs a load.
//
// The state is a value: a default-made one is unseeded, as at the start of
// a run, and every build holds its own.
struct Ran3State {
  std::int32_t iff = 0;               // seeded yet
  std::array<std::int32_t, 56> ma{};  // entries 1..55
  // Entries of this cycle handed out. Of another type than the tables of
  // 32-bit integers that callers fill between draws, so that the compiler
  // knows their stores leave it alone and keeps it in a register.
  std::int64_t inext = 0;
};

// A negative selector, or the first call on an unseeded state, seeds the
// generator from the selector's magnitude and writes 1 into it; any other
// call draws and leaves the selector alone.
inline float ran3(Ran3State& g, std::int32_t& idum);

// A draw with the selector 1, as every draw after the seeding one is made.
inline float draw(Ran3State& g);

// Advances the generator by n draws, exactly as n calls of ran3 with a
// positive selector would, without forming their results. The generator
// must have been seeded.
void ran3_skip(Ran3State& g, std::int64_t n);

// The next n draws, as n calls of ran3 with a positive selector would make
// them, given as the table entries they come from: draw k is
// ran3_entry_value(out[k]). A block of entries costs little more than
// copying it, so that the values can be formed elsewhere. The generator
// must have been seeded.
void ran3_draw_entries(Ran3State& g, std::int32_t* out, std::int64_t n);

namespace ran3_detail {

void seed(Ran3State& g, std::int32_t& idum);
void renew(Ran3State& g);

// The whole cycles of a skip of n draws from the start of a cycle (the
// table ma, entries 1..55, used up): renews the table while at least a
// cycle's worth of draws is left and returns the draws still to skip.
// skip_cycles takes the widest vectors the processor has; skip_cycles_each
// renews the table cycle by cycle, the form it is tested against.
std::int64_t skip_cycles(std::int32_t* ma, std::int64_t n);
std::int64_t skip_cycles_each(std::int32_t* ma, std::int64_t n);

// The table entry mj times the float 1e-9, formed exactly and rounded once
// to a float: 1e-9f is its 24-bit significand times a power of two, the
// integer product of mj and that significand is exact in 64 bits, its
// conversion to float is the one rounding, and the power-of-two scale that
// follows is exact for every result the range test can accept.
constexpr float fac = 1.0e-9f;
constexpr int fac_exponent = std::bit_cast<std::uint32_t>(fac) >> 23 & 0xff;  // biased
constexpr std::int64_t fac_significand = (std::bit_cast<std::uint32_t>(fac) & 0x7fffff) | 0x800000;
constexpr float fac_scale = std::bit_cast<float>(static_cast<std::uint32_t>(fac_exponent - 23) << 23);
static_assert(static_cast<double>(fac_significand) * static_cast<double>(fac_scale) ==
              static_cast<double>(fac));

constexpr float scaled(std::int32_t mj) {
  return static_cast<float>(static_cast<std::int64_t>(mj) * fac_significand) * fac_scale;
}

// A draw is kept when its result, compared at 64 bits, lies in [1e-8, 1)
// (the float nearest 1e-8 lies below the double 1e-8 and is redrawn). The
// result grows with the entry, so the kept entries are one range of
// integers, found here once.
constexpr bool in_range(std::int32_t mj) {
  return static_cast<double>(scaled(mj)) >= 1.0e-8 && static_cast<double>(scaled(mj)) < 1.0;
}
constexpr std::int32_t lowest_kept() {
  std::int32_t mj = 0;
  while (!in_range(mj)) ++mj;
  return mj;
}
constexpr std::int32_t highest_kept() {
  std::int32_t mj = 1000000000;
  while (!in_range(mj)) --mj;
  return mj;
}
constexpr std::int32_t kept_low = lowest_kept();
constexpr std::int32_t kept_high = highest_kept();
static_assert(!in_range(kept_low - 1) && !in_range(kept_high + 1) && kept_low > 0);

constexpr bool kept(std::int32_t mj) {
  return static_cast<std::uint32_t>(mj - kept_low) <= static_cast<std::uint32_t>(kept_high - kept_low);
}

// The next table entry of the stream.
inline std::int32_t next_entry(Ran3State& g) {
  if (g.inext == 55) renew(g);
  return g.ma[++g.inext];
}

}  // namespace ran3_detail

// The result of a draw that came from table entry mj (ran3_draw_entries).
constexpr float ran3_entry_value(std::int32_t mj) { return ran3_detail::scaled(mj); }

// The smallest and the largest result a draw can give.
constexpr float ran3_lowest = ran3_detail::scaled(ran3_detail::kept_low);
constexpr float ran3_highest = ran3_detail::scaled(ran3_detail::kept_high);

inline float ran3(Ran3State& g, std::int32_t& idum) {
  using namespace ran3_detail;
  for (;;) {
    if (idum < 0 || g.iff == 0) seed(g, idum);
    const std::int32_t mj = next_entry(g);
    if (kept(mj)) return scaled(mj);
  }
}

inline float draw(Ran3State& g) {
  std::int32_t one = 1;
  return ran3(g, one);
}

}  // namespace aggregate::detail
