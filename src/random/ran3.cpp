#include "random/ran3.h"

#include <algorithm>
#include <cstring>

namespace aggregate::detail {

namespace ran3_detail {

namespace {

constexpr std::int32_t mbig = 1000000000;
constexpr std::int32_t mseed = 161803398;
constexpr std::int32_t mz = 0;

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

// a - b brought back into range when negative: the sign of a difference of
// table entries is as good as random, so this is done without a branch.
constexpr std::int32_t difference(std::int32_t a, std::int32_t b) {
  const std::int32_t d = wrap_sub(a, b);
  return wrap_add(d, mbig & (d >> 31));
}

}  // namespace

void seed(Ran3State& g, std::int32_t& idum) {
  g.iff = 1;
  std::int32_t mj = wrap_sub(mseed, magnitude(idum));
  mj = mj % mbig;  // truncating remainder: keeps the sign of mj
  g.ma[55] = mj;
  std::int32_t mk = 1;
  for (std::int32_t i = 1; i <= 54; ++i) {
    const std::int32_t ii = (21 * i) % 55;
    g.ma[ii] = mk;
    mk = wrap_sub(mj, mk);
    if (mk < mz) mk = wrap_add(mk, mbig);
    mj = g.ma[ii];
  }
  for (int k = 1; k <= 4; ++k) {
    for (std::int32_t i = 1; i <= 55; ++i) {
      g.ma[i] = wrap_sub(g.ma[i], g.ma[1 + (i + 30) % 55]);
      if (g.ma[i] < mz) g.ma[i] = wrap_add(g.ma[i], mbig);
    }
  }
  // The first draw opens a new cycle of the table.
  g.inext = 55;
  idum = 1;
}

void renew(Ran3State& g) {
  // Draw k of a cycle takes entry k + 31 of the previous cycle while k <= 24,
  // and entry k - 24 of this one after that. Within each of the three runs
  // below no entry depends on another of the same run.
  auto& ma = g.ma;
  for (int k = 1; k <= 24; ++k) ma[k] = difference(ma[k], ma[k + 31]);
  for (int k = 25; k <= 48; ++k) ma[k] = difference(ma[k], ma[k - 24]);
  for (int k = 49; k <= 55; ++k) ma[k] = difference(ma[k], ma[k - 24]);
  g.inext = 0;
}

namespace {

// Renews the table for the next cycle, as renew does, and counts the kept
// entries of the new cycle. Every entry is kept but for about one in 10^8,
// so the runs only note whether any entry fell outside the kept range, and
// the entries are counted one by one only then.
[[gnu::always_inline]] inline std::int32_t renew_counting(std::int32_t* ma) {
  constexpr auto range = static_cast<std::uint32_t>(kept_high - kept_low);
  auto outside = [](std::int32_t mj) {
    return static_cast<std::uint32_t>(mj - kept_low) > range ? 1u : 0u;
  };
  std::uint32_t any_outside = 0;
  for (int k = 1; k <= 24; ++k) {
    ma[k] = difference(ma[k], ma[k + 31]);
    any_outside |= outside(ma[k]);
  }
  for (int k = 25; k <= 48; ++k) {
    ma[k] = difference(ma[k], ma[k - 24]);
    any_outside |= outside(ma[k]);
  }
  for (int k = 49; k <= 55; ++k) {
    ma[k] = difference(ma[k], ma[k - 24]);
    any_outside |= outside(ma[k]);
  }
  if (any_outside == 0) return 55;
  std::int32_t taken = 0;
  for (int k = 1; k <= 55; ++k) taken += kept(ma[k]) ? 1 : 0;
  return taken;
}

}  // namespace

std::int64_t skip_cycles_each(std::int32_t* ma, std::int64_t n) {
  while (n >= 55) n -= renew_counting(ma);
  return n;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define AGGREGATE_RAN3_WIDE 1

namespace {

using Lanes8 = std::int32_t __attribute__((vector_size(32)));
using Bits8 = std::uint32_t __attribute__((vector_size(32)));

// difference() on eight entries at once, as the smaller of d = a - b and
// d + mbig compared as unsigned numbers (wrapping arithmetic). The two agree
// but where d < -mbig, and there both give a negative entry, which is never
// kept: the cycles that make one are made again one by one. b is the entry
// just renewed, a one of the cycle before: d + mbig is formed as
// (a + mbig) - b, the same number, so that only two steps, the subtraction
// of b and the minimum, wait for b, which the renewal of the cycle waits
// for in turn. The empty asm keeps the compiler from folding a + mbig back
// into d + mbig.
[[gnu::target("avx2"), gnu::always_inline]] inline Lanes8 difference8(Lanes8 a, Lanes8 b) {
  Bits8 a_up = reinterpret_cast<Bits8>(a) + static_cast<std::uint32_t>(mbig);
  asm("" : "+x"(a_up));
  const Bits8 d = reinterpret_cast<Bits8>(a) - reinterpret_cast<Bits8>(b);
  const Bits8 up = a_up - reinterpret_cast<Bits8>(b);
  return reinterpret_cast<Lanes8>(d < up ? d : up);
}

// The same cycles with the table in seven vectors of eight entries (1..8,
// 9..16, ..., 49..55 and a spare lane), renewed in the three runs of renew,
// none of which is longer than the lag of 24: the entries 32..55 of the
// previous cycle that the first run takes are lanes of the last four
// vectors moved by one. The smallest and the largest entry of all the
// cycles tell whether every one was kept; if not, the table goes back to
// where it was and the cycles are made one by one. Returns the draws still
// to skip, as skip_cycles_each.
[[gnu::target("avx2")]] std::int64_t skip_cycles_wide(std::int32_t* ma, std::int64_t n) {
  const std::int64_t cycles = n / 55;
  if (cycles == 0) return n;
  std::int32_t last[8] = {};
  std::memcpy(last, ma + 49, 7 * sizeof(std::int32_t));
  Lanes8 v0, v1, v2, v3, v4, v5, v6;
  std::memcpy(&v0, ma + 1, 32);
  std::memcpy(&v1, ma + 9, 32);
  std::memcpy(&v2, ma + 17, 32);
  std::memcpy(&v3, ma + 25, 32);
  std::memcpy(&v4, ma + 33, 32);
  std::memcpy(&v5, ma + 41, 32);
  std::memcpy(&v6, last, 32);
  Lanes8 lo = v0 - v0 + kept_low, hi = lo;
  for (std::int64_t c = 0; c < cycles; ++c) {
    const Lanes8 a = __builtin_shufflevector(v3, v4, 7, 8, 9, 10, 11, 12, 13, 14);
    const Lanes8 b = __builtin_shufflevector(v4, v5, 7, 8, 9, 10, 11, 12, 13, 14);
    const Lanes8 d = __builtin_shufflevector(v5, v6, 7, 8, 9, 10, 11, 12, 13, 14);
    v0 = difference8(v0, a);
    v1 = difference8(v1, b);
    v2 = difference8(v2, d);
    v3 = difference8(v3, v0);
    v4 = difference8(v4, v1);
    v5 = difference8(v5, v2);
    v6 = difference8(v6, v3);
    // The spare lane is not an entry: entry 48, the same lane of v5, stands
    // in for it, a blend rather than a move across lanes.
    const Lanes8 v6_entries = __builtin_shufflevector(v6, v5, 0, 1, 2, 3, 4, 5, 6, 15);
    const Lanes8 lo_cycle = v0 < v1 ? v0 : v1, hi_cycle = v0 > v1 ? v0 : v1;
    Lanes8 l = v2 < v3 ? v2 : v3, h = v2 > v3 ? v2 : v3;
    l = l < v4 ? l : v4;
    h = h > v4 ? h : v4;
    l = l < v5 ? l : v5;
    h = h > v5 ? h : v5;
    l = l < v6_entries ? l : v6_entries;
    h = h > v6_entries ? h : v6_entries;
    l = l < lo_cycle ? l : lo_cycle;
    h = h > hi_cycle ? h : hi_cycle;
    lo = lo < l ? lo : l;
    hi = hi > h ? hi : h;
  }
  for (int k = 0; k < 8; ++k) {
    if (lo[k] < kept_low || hi[k] > kept_high) return skip_cycles_each(ma, n);
  }
  std::memcpy(ma + 1, &v0, 32);
  std::memcpy(ma + 9, &v1, 32);
  std::memcpy(ma + 17, &v2, 32);
  std::memcpy(ma + 25, &v3, 32);
  std::memcpy(ma + 33, &v4, 32);
  std::memcpy(ma + 41, &v5, 32);
  std::memcpy(last, &v6, 32);
  std::memcpy(ma + 49, last, 7 * sizeof(std::int32_t));
  return n - cycles * 55;
}

}  // namespace
#else
#define AGGREGATE_RAN3_WIDE 0
#endif

std::int64_t skip_cycles(std::int32_t* ma, std::int64_t n) {
#if AGGREGATE_RAN3_WIDE
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return skip_cycles_wide(ma, n);
#endif
  return skip_cycles_each(ma, n);
}

}  // namespace ran3_detail

void ran3_skip(Ran3State& g, std::int64_t n) {
  using namespace ran3_detail;
  // Whole cycles at a time while the draws to skip reach past the end of a
  // fresh cycle: its 55 entries are used up, and only the kept ones count
  // as draws. An entry that would be redrawn anyway may so be used up before
  // the last skipped draw instead of at the next draw, which leaves the
  // stream the same.
  while (n > 0) {
    if (g.inext == 55 && n >= 55) {
      n = skip_cycles(g.ma.data(), n);
      // The last cycle renewed is used up.
      g.inext = 55;
    } else if (kept(next_entry(g))) {
      --n;
    }
  }
}

void ran3_draw_entries(Ran3State& g, std::int32_t* out, std::int64_t n) {
  using namespace ran3_detail;
  // The entries of the stream as they come; when every one of them is kept
  // (all but a few dozen of the 10^9 values are), they are the draws.
  const Ran3State start = g;
  std::int32_t* at = out;
  for (std::int64_t left = n; left > 0;) {
    if (g.inext == 55) renew(g);
    const std::int64_t take = std::min<std::int64_t>(left, 55 - g.inext);
    std::copy_n(g.ma.begin() + (g.inext + 1), take, at);
    g.inext += take;
    at += take;
    left -= take;
  }
  std::int32_t dropped = 0;
  for (std::int64_t k = 0; k < n; ++k) dropped += kept(out[k]) ? 0 : 1;
  if (dropped == 0) return;
  // An entry that a draw skips: the draws one by one.
  g = start;
  for (std::int64_t k = 0; k < n; ++k) {
    std::int32_t mj = next_entry(g);
    while (!kept(mj)) mj = next_entry(g);
    out[k] = mj;
  }
}

}  // namespace aggregate::detail
