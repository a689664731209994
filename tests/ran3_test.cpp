#include "random/ran3.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace aggregate::detail;

namespace {

std::vector<float> stream(std::int32_t seed, int n) {
  Ran3State g;
  std::vector<float> r;
  std::int32_t idum = seed;
  for (int i = 0; i < n; ++i) r.push_back(ran3(g, idum));
  return r;
}

// A draw rounded to eight significant digits, as the known values are given.
double eight_digits(float r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7e", static_cast<double>(r));
  return std::strtod(text, nullptr);
}

struct KnownStream {
  std::int32_t seed;
  std::vector<double> first;
};

TEST(Ran3, KnownStreamsOfSeeds) {
  const KnownStream cases[] = {
      {1, {0.29822734, 0.71511912, 0.033021107, 0.87439358, 0.53419441}},
      {-1, {0.29822734, 0.71511912, 0.033021107, 0.87439358, 0.53419441}},
      {0, {0.53392386, 0.32300881, 0.40110397}},
      {999999999, {0.76962036, 0.93089843, 0.76918685}},
  };
  for (const auto& c : cases) {
    const auto got = stream(c.seed, static_cast<int>(c.first.size()));
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(eight_digits(got[i]), c.first[i]) << "seed " << c.seed << " draw " << i;
    }
  }
}

TEST(Ran3, FirstResultIsTheFirstNewTableValueScaledOnce) {
  // The first new table value of seed 1 is 298227348; the result is that
  // integer times the float 1e-9, rounded once.
  const float expected = static_cast<float>(298227348.0L * static_cast<long double>(1.0e-9f));
  EXPECT_EQ(stream(1, 1)[0], expected);
}

TEST(Ran3, SeedAndItsNegativeGiveTheSameStream) {
  for (std::int32_t s : {7, 123456, 161803398, 161803399, 999999999, 2147483647}) {
    EXPECT_EQ(stream(s, 200), stream(-s, 200)) << s;
  }
}

TEST(Ran3, SelectorIsWrittenOnlyWhenSeeding) {
  Ran3State g;
  std::int32_t idum = 42;
  (void)ran3(g, idum);
  EXPECT_EQ(idum, 1);  // the first call seeds, whatever the sign
  idum = 5;
  (void)ran3(g, idum);
  EXPECT_EQ(idum, 5);  // later calls with a selector of 0 or more only draw
  idum = -9;
  (void)ran3(g, idum);
  EXPECT_EQ(idum, 1);
}

TEST(Ran3, NegativeSelectorRestartsTheStream) {
  const auto fresh = stream(31337, 50);
  Ran3State g;
  std::int32_t idum = 31337;
  for (int i = 0; i < 1000; ++i) (void)ran3(g, idum);  // run on for a while
  idum = -31337;
  std::vector<float> again;
  for (int i = 0; i < 50; ++i) again.push_back(ran3(g, idum));
  EXPECT_EQ(again, fresh);
}

TEST(Ran3, StatesAreValuesThatShareNothing) {
  // Draws from two states in turn give each its own stream; a copy goes on
  // from where its original stood; draw() is ran3 with the selector 1.
  const auto a = stream(5, 300), b = stream(-77, 300);
  Ran3State ga, gb;
  std::int32_t sa = 5, sb = -77;
  std::vector<float> got_a, got_b;
  for (int i = 0; i < 150; ++i) {
    got_a.push_back(ran3(ga, sa));
    got_b.push_back(ran3(gb, sb));
  }
  Ran3State copy = ga;
  for (int i = 150; i < 300; ++i) {
    got_a.push_back(draw(ga));
    got_b.push_back(draw(gb));
  }
  EXPECT_EQ(got_a, a);
  EXPECT_EQ(got_b, b);
  std::vector<float> from_copy;
  for (int i = 150; i < 300; ++i) from_copy.push_back(draw(copy));
  EXPECT_EQ(from_copy, std::vector<float>(a.begin() + 150, a.end()));
}

TEST(Ran3, ResultsStayInsideTheRangeForSmallAndLargeSeeds) {
  // Seeds beyond 161803398 seed from a negative value; their tables leave
  // 0..999999999 and the draws wrap around, which the range test absorbs.
  for (std::int32_t s : {0, 1, 161803398, 500000000, 999999999, 1500000000,
                         std::numeric_limits<std::int32_t>::min()}) {
    for (float r : stream(s, 100000)) {
      ASSERT_GE(static_cast<double>(r), 1.0e-8) << s;
      ASSERT_LT(r, 1.0f) << s;
    }
  }
}

TEST(Ran3, LargeSeedStreamIsStable) {
  // The most negative seed is its own magnitude in 32 bits; its stream must
  // be a fixed, repeatable one (two runs agree draw for draw).
  const std::int32_t s = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(stream(s, 1000), stream(s, 1000));
  EXPECT_NE(stream(s, 10), stream(0, 10));
}

// The generator as first written: one table entry renewed per draw, in
// place, with the pair of positions stepping through the ring and each
// result scaled in long double. Slow and plain, to hold the fast one to.
struct RingReference {
  std::int32_t ma[56] = {};
  int inext = 0, inextp = 31;

  explicit RingReference(std::int32_t seed) {
    auto sub = [](std::int32_t a, std::int32_t b) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    };
    const std::int32_t mag = seed < 0 ? sub(0, seed) : seed;
    std::int32_t mj = sub(161803398, mag) % 1000000000;
    ma[55] = mj;
    std::int32_t mk = 1;
    for (int i = 1; i <= 54; ++i) {
      const int ii = (21 * i) % 55;
      ma[ii] = mk;
      mk = sub(mj, mk);
      if (mk < 0) mk = sub(mk, -1000000000);
      mj = ma[ii];
    }
    for (int k = 1; k <= 4; ++k) {
      for (int i = 1; i <= 55; ++i) {
        ma[i] = sub(ma[i], ma[1 + (i + 30) % 55]);
        if (ma[i] < 0) ma[i] = sub(ma[i], -1000000000);
      }
    }
  }

  float draw() {
    for (;;) {
      if (++inext == 56) inext = 1;
      if (++inextp == 56) inextp = 1;
      std::int32_t mj = static_cast<std::int32_t>(static_cast<std::uint32_t>(ma[inext]) -
                                                  static_cast<std::uint32_t>(ma[inextp]));
      if (mj < 0) mj = static_cast<std::int32_t>(static_cast<std::uint32_t>(mj) + 1000000000u);
      ma[inext] = mj;
      const auto r = static_cast<float>(static_cast<long double>(mj) *
                                        static_cast<long double>(1.0e-9f));
      if (static_cast<double>(r) >= 1.0e-8 && static_cast<double>(r) < 1.0) return r;
    }
  }
};

const std::int32_t sweep_seeds[] = {1, 12345, 161803399, 999999999, 2000000000,
                                    std::numeric_limits<std::int32_t>::min()};

TEST(Ran3, FollowsTheOneEntryPerDrawReferenceOverLongStreams) {
  for (const std::int32_t s : sweep_seeds) {
    RingReference ref(s);
    Ran3State g;
    std::int32_t idum = s;
    for (int i = 0; i < 3000000; ++i) {
      const float want = ref.draw();
      const float got = ran3(g, idum);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << "seed " << s << " draw " << i;
    }
  }
}

TEST(Ran3, SkipAdvancesExactlyAsManyDraws) {
  // Skips of every length across cycle boundaries, between ordinary draws.
  for (const std::int32_t s : sweep_seeds) {
    RingReference ref(s);
    Ran3State g;
    std::int32_t idum = s;
    (void)ran3(g, idum);
    (void)ref.draw();
    for (std::int64_t n : {0, 1, 2, 54, 55, 56, 110, 20000, 123457}) {
      ran3_skip(g, n);
      for (std::int64_t k = 0; k < n; ++k) (void)ref.draw();
      ASSERT_EQ(ran3(g, idum), ref.draw()) << "seed " << s << " after skipping " << n;
    }
  }
}

// A table whose next cycle opens with ten entries of 0, which are redrawn,
// followed by ordinary ones (seed -7, the first cycle used up).
Ran3State ten_redrawn_ahead(std::int32_t& idum) {
  Ran3State g;
  idum = -7;
  (void)ran3(g, idum);
  for (int k = 1; k <= 10; ++k) g.ma[k] = g.ma[k + 31];
  g.inext = 55;
  return g;
}

TEST(Ran3, SkipCountsOnlyKeptDrawsWhenEntriesAreRedrawn) {
  // Skipping n draws from a table with redrawn entries ahead must land
  // where n drawn results do, from every offset into the cycle.
  std::int32_t idum = 0;
  const Ran3State start = ten_redrawn_ahead(idum);
  Ran3State g;
  for (int offset = 0; offset < 3; ++offset) {
    for (std::int64_t n : {1, 5, 10, 45, 46, 55, 56, 200}) {
      g = start;
      for (int k = 0; k < offset; ++k) (void)ran3(g, idum);
      ran3_skip(g, n);
      const float skipped = ran3(g, idum);
      g = start;
      for (int k = 0; k < offset; ++k) (void)ran3(g, idum);
      for (std::int64_t k = 0; k < n; ++k) (void)ran3(g, idum);
      EXPECT_EQ(skipped, ran3(g, idum)) << "offset " << offset << ", skipping " << n;
    }
  }
  // The redrawn entries were really there: the first result of the cycle is
  // the eleventh entry.
  g = start;
  ran3_detail::renew(g);
  const float eleventh = ran3_detail::scaled(g.ma[11]);
  g = start;
  EXPECT_EQ(ran3(g, idum), eleventh);
}

// A table at the start of a cycle whose new cycle gives 0 (a redrawn
// entry) at entry e, 1..55 (0: none planted). Entry e of the new cycle is
// its old value minus one that does not depend on it (entry e + 31 of the
// old cycle, or entry e - 24 of the new one), so the old value is set to
// that one.
Ran3State cycle_start(std::int32_t seed, int e) {
  Ran3State g;
  std::int32_t idum = -seed;
  (void)ran3(g, idum);
  g.inext = 55;
  if (e == 0) return g;
  Ran3State renewed = g;
  ran3_detail::renew(renewed);
  g.ma[e] = e <= 24 ? g.ma[e + 31] : renewed.ma[e - 24];
  return g;
}

TEST(Ran3, WholeCyclesOfASkipAgreeWithTheCycleByCycleRenewal) {
  // The widest cycle skip against the one that renews cycle by cycle, with
  // a redrawn entry at each position of the first cycle (so in every lane
  // of every vector) and with none, for skips of every number of cycles up
  // to 30 and long ones.
  std::vector<std::int64_t> lengths = {54, 20000, 123457};
  for (std::int64_t c = 1; c <= 30; ++c) lengths.push_back(55 * c + c % 3);
  for (int e = 0; e <= 55; ++e) {
    const Ran3State start = cycle_start(11, e);
    Ran3State probe = start;
    ran3_detail::renew(probe);
    for (int k = 1; k <= 55; ++k) {
      ASSERT_EQ(ran3_detail::kept(probe.ma[k]), k != e) << "entry " << k << ", planted " << e;
    }
    for (const std::int64_t n : lengths) {
      Ran3State wide = start, each = start;
      const std::int64_t left_wide = ran3_detail::skip_cycles(wide.ma.data(), n);
      const std::int64_t left_each = ran3_detail::skip_cycles_each(each.ma.data(), n);
      EXPECT_EQ(left_wide, left_each) << "entry " << e << ", skipping " << n;
      EXPECT_EQ(wide.ma, each.ma) << "entry " << e << ", skipping " << n;
      EXPECT_LT(left_each, 55);
    }
    // Skipping from such a state lands where the draws one by one do.
    Ran3State skipped = start, drawn = start;
    ran3_skip(skipped, 20000);
    for (int k = 0; k < 20000; ++k) (void)draw(drawn);
    EXPECT_EQ(draw(skipped), draw(drawn)) << "entry " << e;
  }
}

TEST(Ran3, WholeCyclesOfASkipAgreeOnEntriesOutsideTheModulus) {
  // Entries below 0 or of mbig and more (the seeding of some seeds of the
  // largest magnitudes leaves such), where the wide renewal's difference
  // differs from the difference() of one entry for the differences below
  // -mbig: both are redrawn entries, and the cycles are made one by one.
  const std::int32_t odd[] = {-1, -999999999, 1000000000, 2147483647, -2147483647 - 1};
  for (const std::int32_t v : odd) {
    for (const int e : {1, 8, 16, 17, 24, 31, 32, 49, 55}) {
      Ran3State wide = cycle_start(11, 0);
      wide.ma[e] = v;
      Ran3State each = wide;
      const std::int64_t left_wide = ran3_detail::skip_cycles(wide.ma.data(), 20000);
      const std::int64_t left_each = ran3_detail::skip_cycles_each(each.ma.data(), 20000);
      EXPECT_EQ(left_wide, left_each) << "entry " << e << " = " << v;
      EXPECT_EQ(wide.ma, each.ma) << "entry " << e << " = " << v;
    }
  }
}

TEST(Ran3, DrawEntriesGiveTheDrawsAndLeaveTheGeneratorBehindThem) {
  // Blocks of every length across cycle boundaries, between ordinary draws,
  // against the reference; then a table whose next cycle opens with ten
  // entries of 0, which the draws skip, from every offset into the cycle.
  std::vector<std::int32_t> entries(8192);
  for (const std::int32_t s : sweep_seeds) {
    RingReference ref(s);
    Ran3State g;
    std::int32_t idum = s;
    (void)ran3(g, idum);
    (void)ref.draw();
    for (std::int64_t n : {1, 2, 54, 55, 56, 110, 8192}) {
      ran3_draw_entries(g, entries.data(), n);
      for (std::int64_t k = 0; k < n; ++k) {
        ASSERT_EQ(ran3_entry_value(entries[static_cast<std::size_t>(k)]), ref.draw())
            << "seed " << s << ", block of " << n << ", draw " << k;
      }
      ASSERT_EQ(ran3(g, idum), ref.draw()) << "seed " << s << " after a block of " << n;
    }
  }
  std::int32_t idum = 0;
  const Ran3State start = ten_redrawn_ahead(idum);
  for (int offset = 0; offset < 3; ++offset) {
    for (std::int64_t n : {1, 5, 10, 45, 46, 55, 56, 200}) {
      Ran3State one = start;
      for (int k = 0; k < offset; ++k) (void)ran3(one, idum);
      Ran3State block = one;
      ran3_draw_entries(block, entries.data(), n);
      for (std::int64_t k = 0; k < n; ++k) {
        EXPECT_EQ(ran3_entry_value(entries[static_cast<std::size_t>(k)]), ran3(one, idum))
            << "offset " << offset << ", block of " << n << ", draw " << k;
      }
      EXPECT_EQ(ran3(block, idum), ran3(one, idum)) << "offset " << offset << ", block of " << n;
    }
  }
}

}  // namespace
