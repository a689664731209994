// The number conversion checked against an independent reference: glibc's
// printf, which converts the exact binary value of a double (and so of any
// float widened to double) correctly. printf resolves an exact tie to even,
// so ties, recognised independently, are resolved by handing printf the next
// double above the magnitude instead, which lies just past the tie.

#include "text/float_decimal.h"

#include <gtest/gtest.h>

#include "decimal_canon.h"
#include "float_bits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace aggregate::detail;

namespace {

// Normal form of a numeral in printf's e-format "1.2345e+05".
Canon canon_of_scientific(const std::string& s) {
  const std::size_t e = s.find('e');
  Canon c = canon_of_numeral(s.substr(0, e));
  if (!c.digits.empty()) c.point += std::stoi(s.substr(e + 1));
  return c;
}

std::string printf_string(const char* format, int precision, double x) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, precision, x);
  return buf;
}

// 120 significant digits are more than any float has, so printf rounds nothing.
Canon reference_exact(float v) {
  return canon_of_scientific(printf_string("%.*e", 119, std::fabs(static_cast<double>(v))));
}

// |v| rounded to d decimals, halves away from zero. |v| = m · 2^e with m odd
// has exactly -e decimals when e < 0, the last of them a 5; so it lies
// halfway between two d-decimal numbers exactly when -e = d + 1, i.e. when
// |v| · 2^(d+1) is an integer but |v| · 2^d is not.
Canon reference_decimals(float v, int d) {
  const double m = std::fabs(static_cast<double>(v));
  const double a = std::ldexp(m, d + 1), b = std::ldexp(m, d);
  const bool tie = std::floor(a) == a && std::floor(b) != b;
  return canon_of_numeral(printf_string("%.*f", d, tie ? std::nextafter(m, INFINITY) : m));
}

// |v| rounded to n significant digits, halves away from zero, given its
// exact expansion: a tie is an expansion of n + 1 significant digits ending
// in 5. The next double up lies past the tie but short of the next rounding
// boundary only while n stays well inside double precision: n <= 15.
Canon reference_significant(float v, int n, const Canon& exact) {
  const double m = std::fabs(static_cast<double>(v));
  const bool tie = static_cast<int>(exact.digits.size()) == n + 1 && exact.digits.back() == '5';
  return canon_of_scientific(printf_string("%.*e", n - 1, tie ? std::nextafter(m, INFINITY) : m));
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Floats whose exact expansion has exactly `digits` significant digits and
// ends in 5: m · 2^-k with m odd and m · 5^k of that many digits.
std::vector<float> ending_in_five(int digits, std::mt19937& rng, int per_k) {
  std::vector<float> out;
  const double lo = std::pow(10.0, digits - 1), hi = std::pow(10.0, digits) - 1;
  for (int k = 1; k <= 30; ++k) {
    const double p5 = std::pow(5.0, k);
    const double mlo = std::ceil(lo / p5), mhi = std::min(std::floor(hi / p5), 16777215.0);
    if (mlo > mhi) continue;
    std::uniform_real_distribution<double> pick(mlo, mhi);
    for (int i = 0; i < per_k; ++i) {
      double m = std::floor(pick(rng));
      if (std::fmod(m, 2.0) == 0.0) m = m + 1 <= mhi ? m + 1 : m - 1;
      if (m < mlo) continue;
      out.push_back(static_cast<float>(std::ldexp(m, -k)));
    }
  }
  return out;
}

// Random bit patterns of every finite float, both signs, and the regions
// where conversions go wrong: denormals, the largest floats, powers of two
// and of ten and their neighbours, and the two bounds of the fixed form of
// the free-format rule (0.0999999995 and 99999999.5).
std::vector<float> sweep_floats() {
  std::mt19937 rng(20240611u);
  std::vector<float> out;
  std::uniform_int_distribution<std::uint32_t> any(0u, 0xffffffffu);
  while (out.size() < 100000) {
    const float v = from_bits(any(rng));
    if (std::isfinite(v)) out.push_back(v);
  }
  for (std::uint32_t b = 0; b < 2000; ++b) out.push_back(from_bits(b));                // smallest denormals
  for (std::uint32_t b = 0x007ff000u; b < 0x00801000u; ++b) out.push_back(from_bits(b));  // denormal/normal border
  for (std::uint32_t b = 0x7f7fffffu; b > 0x7f7ff000u; --b) out.push_back(from_bits(b));  // largest floats
  for (int e = -149; e <= 127; ++e) {
    const float p = std::ldexp(1.0f, e);
    out.insert(out.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY)});
  }
  for (int e = -45; e <= 38; ++e) {
    float p = static_cast<float>(std::pow(10.0, e));
    for (int i = 0; i < 8; ++i) p = std::nextafter(p, 0.0f);
    for (int i = 0; i < 17; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  for (const float edge : {0.0999999995f, 99999999.5f, 0.5f, 1.0f}) {
    float p = edge;
    for (int i = 0; i < 500; ++i) p = std::nextafter(p, 0.0f);
    for (int i = 0; i < 1000; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  for (int digits = 2; digits <= 18; ++digits) {
    const std::vector<float> t = ending_in_five(digits, rng, 60);
    out.insert(out.end(), t.begin(), t.end());
  }
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(-out[i]);
  return out;
}

const std::vector<float>& sweep() {
  static const std::vector<float> floats = sweep_floats();
  return floats;
}

TEST(FloatDecimal, ExactExpansionMatchesReferenceOverSweep) {
  int failures = 0;
  for (const float v : sweep()) {
    const Canon got = canon_of(exact_decimal(v)), want = reference_exact(v);
    if (got != want && ++failures <= 5) ADD_FAILURE() << hex_bits(v) << ": " << got << " != " << want;
  }
  EXPECT_EQ(failures, 0);
}

TEST(FloatDecimal, ExactExpansionKnownValues) {
  struct Case { float v; const char* digits; int point; };
  const Case cases[] = {
      {0.0f, "", 0},
      {-0.0f, "", 0},
      {1.0f, "1", 1},
      {-1.5f, "15", 1},
      {10.0f, "1", 2},
      {0.0078125f, "78125", -2},
      {0.05f, "500000007450580596923828125", -1},
      {12.345f, "1234500026702880859375", 2},
      {3.4028234663852886e38f, "34028234663852885981170418348451692544", 39},
      {16777216.0f, "16777216", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(canon_of(exact_decimal(c.v)), (Canon{c.digits, c.point})) << c.v;
  // The longest expansions: the smallest denormal (105 digits) and the
  // largest float of the lowest binade, (2^24 - 1) · 2^-149 (112 digits).
  EXPECT_EQ(exact_decimal(from_bits(1u)).count, 105);
  EXPECT_EQ(exact_decimal(from_bits(1u)).point, -44);
  EXPECT_EQ(exact_decimal(from_bits(0x00ffffffu)).count, 112);
}

TEST(FloatDecimal, RoundToDecimalsMatchesReferenceOverSweep) {
  int failures = 0, ties = 0;
  for (const int d : {0, 1, 2, 3, 6, 7, 8}) {
    for (const float v : sweep()) {
      const double a = std::ldexp(std::fabs(static_cast<double>(v)), d + 1);
      if (std::floor(a) == a && std::floor(a / 2) != a / 2) ++ties;
      const Canon got = canon_of(round_to_decimals(exact_decimal(v), d)), want = reference_decimals(v, d);
      if (got != want && ++failures <= 5) {
        ADD_FAILURE() << hex_bits(v) << " to " << d << " decimals: " << got << " != " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(ties, 10000);  // the sweep does reach the halfway cases
}

TEST(FloatDecimal, RoundToSignificantMatchesReferenceOverSweep) {
  int failures = 0, ties = 0;
  for (const float v : sweep()) {
    const Canon exact = reference_exact(v);
    const DecimalDigits x = exact_decimal(v);
    for (const int n : {1, 2, 7, 8, 9, 10, 15}) {
      if (static_cast<int>(exact.digits.size()) == n + 1 && exact.digits.back() == '5') ++ties;
      const Canon got = canon_of(round_to_significant(x, n)), want = reference_significant(v, n, exact);
      if (got != want && ++failures <= 5) {
        ADD_FAILURE() << hex_bits(v) << " to " << n << " digits: " << got << " != " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(ties, 5000);
}

TEST(FloatDecimal, RoundingHalvesAwayAndCarries) {
  struct Case { float v; int places; bool significant; const char* digits; int point; };
  const Case cases[] = {
      {0.0078125f, 6, false, "7813", -2},      // exact half at the 7th decimal rounds up
      {0.5f, 0, false, "1", 1},                // half to no decimals gives one
      {2.5f, 0, false, "3", 1},                // away from zero, not to even
      {0.49999997f, 0, false, "", 0},          // below a half gives zero
      {0.0000004f, 6, false, "", 0},
      {0.0000006f, 6, false, "1", -5},
      {0.9999996f, 6, false, "1", 1},          // nines carry into a new digit
      {999.9996f, 3, false, "1", 4},
      {12.345f, 2, false, "1235", 2},          // 12.3450002... rounds up
      {125.0f, 2, true, "13", 3},              // integer tie
      {1234567.25f, 8, true, "12345673", 7},   // tie at 8 significant digits
      {99999999.5f, 8, true, "1", 9},          // the float 1e8 itself
      {99999992.0f, 8, true, "99999992", 8},
      {0.05f, 9, true, "500000007", -1},
      {-2.5e-5f, 9, true, "249999994", -4},
      {9.9999998e-10f, 3, true, "1", -8},
      {123.0f, -1, false, "12", 3},            // negative decimals round to tens
      {0.05f, 0, true, "5", -1},               // at least one significant digit
  };
  for (const Case& c : cases) {
    const DecimalDigits x = exact_decimal(c.v);
    const DecimalDigits r = c.significant ? round_to_significant(x, c.places) : round_to_decimals(x, c.places);
    EXPECT_EQ(canon_of(r), (Canon{c.digits, c.point})) << c.v << " at " << c.places;
  }
}

TEST(FloatDecimal, DigitAtReadsPlaces) {
  const DecimalDigits x = exact_decimal(1234.5f);
  EXPECT_EQ(digit_at(x, 3), 1);
  EXPECT_EQ(digit_at(x, 0), 4);
  EXPECT_EQ(digit_at(x, -1), 5);
  EXPECT_EQ(digit_at(x, -2), 0);
  EXPECT_EQ(digit_at(x, 4), 0);
  EXPECT_EQ(digit_at(exact_decimal(0.0f), 0), 0);
}

}  // namespace
