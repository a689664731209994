#include "random/ran3.h"

#include <algorithm>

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

}  // namespace ran3_detail

void ran3_skip(Ran3State& g, std::int64_t n) {
  using namespace ran3_detail;
  // Whole cycles at a time while the draws to skip reach past the end of a
  // fresh cycle: its 55 entries are used up, and only the kept ones count
  // as draws. An entry that would be redrawn anyway may so be used up before
  // the last skipped draw instead of at the next draw, which leaves the
  // stream the same.
  while (n > 0) {
    if (g.inext == 55) renew(g);
    if (g.inext == 0 && n >= 55) {
      // Entry 0 is never used and stays 0, which is never kept; counting it
      // too makes a loop of 56 that vectorises.
      std::int32_t taken = 0;
      for (int k = 0; k <= 55; ++k) taken += kept(g.ma[k]) ? 1 : 0;
      n -= taken;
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
