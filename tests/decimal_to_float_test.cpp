// Conversion of decimal text to the nearest 32-bit float, checked against a
// slow exact reference built here on plain big integers: the reference
// divides the exact decimal value by a power of two and rounds the quotient
// by comparing twice the remainder with the divisor.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/decimal_to_float.h"

using namespace aggregate::detail;

namespace {

// --- Exact reference --------------------------------------------------------

// Unsigned integer of any size, 32-bit limbs, least significant first, no
// leading zero limbs.
struct Big {
  std::vector<std::uint32_t> w;
};

void trim(Big& a) {
  while (!a.w.empty() && a.w.back() == 0) a.w.pop_back();
}

void mul_add(Big& a, std::uint32_t m, std::uint32_t add) {
  std::uint64_t carry = add;
  for (auto& limb : a.w) {
    const std::uint64_t t = std::uint64_t{limb} * m + carry;
    limb = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) a.w.push_back(static_cast<std::uint32_t>(carry));
  trim(a);
}

Big from_u64(std::uint64_t v) {
  Big a;
  a.w = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  trim(a);
  return a;
}

Big from_decimal(const std::string& digits) {
  Big a;
  for (const char c : digits) mul_add(a, 10, static_cast<std::uint32_t>(c - '0'));
  return a;
}

Big pow_small(std::uint32_t base, int n) {
  Big a = from_u64(1);
  for (int i = 0; i < n; ++i) mul_add(a, base, 0);
  return a;
}

Big mul(const Big& a, const Big& b) {
  Big r;
  r.w.assign(a.w.size() + b.w.size(), 0);
  for (std::size_t i = 0; i < a.w.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.w.size(); ++j) {
      const std::uint64_t t = std::uint64_t{a.w[i]} * b.w[j] + r.w[i + j] + carry;
      r.w[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    r.w[i + b.w.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(r);
  return r;
}

Big shl(const Big& a, int bits) {
  if (a.w.empty()) return a;
  Big r;
  const auto limbs = static_cast<std::size_t>(bits / 32);
  const int rest = bits % 32;
  r.w.assign(limbs, 0);
  std::uint32_t carry = 0;
  for (const auto limb : a.w) {
    r.w.push_back(rest == 0 ? limb : (limb << rest) | carry);
    carry = rest == 0 ? 0 : limb >> (32 - rest);
  }
  r.w.push_back(carry);
  trim(r);
  return r;
}

int compare(const Big& a, const Big& b) {
  if (a.w.size() != b.w.size()) return a.w.size() < b.w.size() ? -1 : 1;
  for (std::size_t i = a.w.size(); i-- > 0;)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

void subtract(Big& a, const Big& b) {  // a >= b
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.w.size(); ++i) {
    std::int64_t t = std::int64_t{a.w[i]} - borrow - (i < b.w.size() ? std::int64_t{b.w[i]} : 0);
    borrow = t < 0 ? 1 : 0;
    if (t < 0) t += std::int64_t{1} << 32;
    a.w[i] = static_cast<std::uint32_t>(t);
  }
  trim(a);
}

int bit_length(const Big& a) {
  if (a.w.empty()) return 0;
  return static_cast<int>(32 * (a.w.size() - 1)) + static_cast<int>(std::bit_width(a.w.back()));
}

std::string to_decimal(Big a) {
  if (a.w.empty()) return "0";
  std::string s;
  while (!a.w.empty()) {
    std::uint64_t rem = 0;
    for (std::size_t i = a.w.size(); i-- > 0;) {
      const std::uint64_t t = (rem << 32) | a.w[i];
      a.w[i] = static_cast<std::uint32_t>(t / 10);
      rem = t % 10;
    }
    trim(a);
    s.insert(s.begin(), static_cast<char>('0' + rem));
  }
  return s;
}

// The float nearest to digits * 10^exp10 (ties to even), positive.
float reference_nearest(const std::string& digits, int exp10) {
  Big num = from_decimal(digits);
  if (num.w.empty()) return 0.0f;
  Big den = from_u64(1);
  if (exp10 >= 0) num = mul(num, pow_small(10, exp10));
  else den = pow_small(10, -exp10);
  // Scale by 2^-e2 so that the quotient has 24 bits (fewer for denormals).
  int e2 = bit_length(num) - bit_length(den) - 24;
  Big a, b;
  for (;;) {
    a = e2 < 0 ? shl(num, -e2) : num;
    b = e2 > 0 ? shl(den, e2) : den;
    if (compare(a, shl(b, 24)) >= 0) { ++e2; continue; }
    if (compare(a, shl(b, 23)) < 0) { --e2; continue; }
    break;
  }
  if (e2 < -149) {
    e2 = -149;
    a = shl(num, 149);
    b = den;
  }
  if (e2 > 104) return std::numeric_limits<float>::infinity();  // >= 2^127 * 2
  std::uint32_t q = 0;
  for (int bit = 25; bit >= 0; --bit) {
    const Big t = shl(b, bit);
    if (compare(a, t) >= 0) {
      subtract(a, t);
      q |= std::uint32_t{1} << bit;
    }
  }
  const int half = compare(shl(a, 1), b);
  if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
  const double v = std::ldexp(static_cast<double>(q), e2);
  if (v >= 0x1p128) return std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// --- Exact decimal texts of floats and of the points between them ----------

// A positive value m * 2^e2 as decimal digits times a power of ten, exactly.
struct Decimal {
  std::string digits;
  int exp10 = 0;
};

Decimal exact_decimal(std::uint64_t m, int e2) {
  if (e2 >= 0) return {to_decimal(shl(from_u64(m), e2)), 0};
  return {to_decimal(mul(from_u64(m), pow_small(5, -e2))), e2};
}

// The same value written with a decimal point and no exponent.
std::string positional(const Decimal& d) {
  if (d.exp10 >= 0) return d.digits + std::string(static_cast<std::size_t>(d.exp10), '0');
  const auto frac = static_cast<std::size_t>(-d.exp10);
  if (d.digits.size() > frac) {
    std::string s = d.digits;
    s.insert(s.size() - frac, ".");
    return s;
  }
  return "0." + std::string(frac - d.digits.size(), '0') + d.digits;
}

std::string scientific(const Decimal& d, const char* mark) {
  return d.digits + mark + std::to_string(d.exp10);
}

// d plus or minus one unit of its 8th extra decimal place.
Decimal nudged(const Decimal& d, bool up) {
  Decimal r{d.digits + "00000000", d.exp10 - 8};
  if (up) {
    r.digits.back() = '1';
  } else {
    std::size_t i = r.digits.size();
    while (r.digits[--i] == '0') r.digits[i] = '9';
    --r.digits[i];
  }
  return r;
}

// Significand and exponent of the positive float with bit pattern `bits`
// (finite): value = m * 2^e2.
void split(std::uint32_t bits, std::uint64_t& m, int& e2) {
  const std::uint32_t frac = bits & 0x7FFFFF;
  const int exp = static_cast<int>(bits >> 23);
  m = exp == 0 ? frac : (frac | 0x800000u);
  e2 = (exp == 0 ? 1 : exp) - 150;
}

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

std::uint32_t convert_bits(const std::string& text) {
  const std::optional<float> v = decimal_to_float(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? bits_of(*v) : 0xFFFFFFFFu;
}

// Checks one float pattern: the float itself, the halfway point to the next
// float up, and the values just below and just above that point.
void check_pattern(std::uint32_t bits, int variant) {
  std::uint64_t m = 0;
  int e2 = 0;
  split(bits, m, e2);
  const char* marks[] = {"e", "E", "d", "D"};
  const Decimal exact = exact_decimal(m, e2);
  const Decimal half = exact_decimal(2 * m + 1, e2 - 1);
  const Decimal below = nudged(half, false);
  const Decimal above = nudged(half, true);
  const std::uint32_t even = (bits & 1) == 0 ? bits : bits + 1;

  const std::string t_exact = variant % 2 == 0 ? positional(exact) : scientific(exact, marks[variant % 4]);
  const std::string t_half = variant % 3 == 0 ? positional(half) : scientific(half, marks[variant % 4]);
  const std::string t_below = scientific(below, marks[(variant + 1) % 4]);
  const std::string t_above = scientific(above, marks[(variant + 2) % 4]);

  ASSERT_EQ(convert_bits(t_exact), bits) << t_exact;
  ASSERT_EQ(convert_bits(t_half), even) << t_half;
  ASSERT_EQ(convert_bits(t_below), bits) << t_below;
  ASSERT_EQ(convert_bits(t_above), bits + 1) << t_above;
  // The reference agrees on the same decimal values.
  ASSERT_EQ(bits_of(reference_nearest(half.digits, half.exp10)), even) << t_half;
  ASSERT_EQ(bits_of(reference_nearest(below.digits, below.exp10)), bits) << t_below;
  ASSERT_EQ(bits_of(reference_nearest(above.digits, above.exp10)), bits + 1) << t_above;
}

// --- Tests -------------------------------------------------------------------

TEST(DecimalToFloat, RandomFloatPatternsAndTheirHalfwayPoints) {
  std::mt19937 rng(20240611u);
  std::uniform_int_distribution<std::uint32_t> any(0, 0x7F7FFFFFu);
  for (int i = 0; i < 20000; ++i) check_pattern(any(rng), i);
}

TEST(DecimalToFloat, DenormalsAndTheirHalfwayPoints) {
  std::mt19937 rng(7u);
  std::uniform_int_distribution<std::uint32_t> denormal(0, 0x7FFFFFu);
  for (std::uint32_t b = 0; b < 300; ++b) check_pattern(b, static_cast<int>(b));
  for (std::uint32_t b = 0x7FFF00u; b <= 0x800100u; ++b) check_pattern(b, static_cast<int>(b));
  for (int i = 0; i < 3000; ++i) check_pattern(denormal(rng), i);
}

TEST(DecimalToFloat, RangeEnds) {
  // FLT_MAX and the halfway point above it (2^128 - 2^103), which rounds to
  // the even neighbour: infinity.
  check_pattern(bits_of(FLT_MAX), 0);
  check_pattern(bits_of(FLT_MAX), 1);
  for (std::uint32_t b = 0x7F7FFF00u; b < 0x7F800000u; ++b) check_pattern(b, static_cast<int>(b));
  // Powers of two: the gap below them is half the gap above.
  for (std::uint32_t e = 1; e < 255; ++e) {
    check_pattern(e << 23, static_cast<int>(e));
    check_pattern((e << 23) - 1, static_cast<int>(e));
  }
  EXPECT_EQ(convert_bits("340282356779733661637539395458142568448"), bits_of(INFINITY));
  EXPECT_EQ(convert_bits("340282356779733661637539395458142568447.999"), bits_of(FLT_MAX));
  EXPECT_EQ(convert_bits("-3.4028236e38"), bits_of(-INFINITY));
  // Half the smallest denormal rounds to zero (even), anything above to it.
  const Decimal tiny = exact_decimal(1, -150);
  EXPECT_EQ(convert_bits(scientific(tiny, "e")), 0u);
  EXPECT_EQ(convert_bits("-" + scientific(tiny, "e")), bits_of(-0.0f));
  EXPECT_EQ(convert_bits(scientific(nudged(tiny, true), "e")), 1u);
}

// Random digit strings written in every exponent form; the exponent is
// chosen so that the value lies near or within the float range.
TEST(DecimalToFloat, RandomDecimalTextsAgainstReference) {
  std::mt19937 rng(99u);
  std::uniform_int_distribution<int> len(1, 60), digit(0, 9), lead(-50, 42), form(0, 8);
  const char* marks[] = {"e", "E", "d", "D"};
  for (int i = 0; i < 20000; ++i) {
    std::string digits;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) digits += static_cast<char>('0' + digit(rng));
    const int shown = lead(rng);  // value = d.ddd * 10^shown
    const int f = form(rng);
    const std::string plain = std::to_string(shown);
    const std::string signed_exp = (shown < 0 ? "" : "+") + plain;
    std::string text = digits.substr(0, 1) + "." + digits.substr(1);
    if (f < 4) text += marks[f] + plain;
    else if (f < 8) text += marks[f - 4] + signed_exp;
    else text += signed_exp;  // the 1.5+3 form
    const float want = reference_nearest(digits, shown - (n - 1));
    ASSERT_EQ(convert_bits(text), bits_of(want)) << text;
    ASSERT_EQ(convert_bits("-" + text), bits_of(-want)) << text;
  }
}

TEST(DecimalToFloat, LongMantissasAgainstReference) {
  std::mt19937 rng(5u);
  std::uniform_int_distribution<int> digit(0, 9), lead(-48, 40);
  for (int i = 0; i < 200; ++i) {
    std::string digits(700 + 2 * static_cast<std::size_t>(i), '0');
    for (auto& c : digits) c = static_cast<char>('0' + digit(rng));
    digits[0] = '1';
    const int e = lead(rng) - static_cast<int>(digits.size() - 1);
    const std::string text = digits + "e" + std::to_string(e);
    ASSERT_EQ(convert_bits(text), bits_of(reference_nearest(digits, e))) << i;
  }
}

TEST(DecimalToFloat, MillionDigitValues) {
  // 1 + 2^-24, halfway between 1 and the next float up.
  const std::string half = "1.000000059604644775390625";
  const std::string zeros(1000000, '0');
  EXPECT_EQ(convert_bits(half + zeros), bits_of(1.0f));
  EXPECT_EQ(convert_bits(half + zeros + "1"), bits_of(std::nextafter(1.0f, 2.0f)));
  // 1 - 2^-25, halfway between the float below 1 and 1, and just below it.
  EXPECT_EQ(convert_bits("0.9999999701976776123046875" + zeros), bits_of(1.0f));
  EXPECT_EQ(convert_bits("0.9999999701976776123046874" + std::string(1000000, '9')),
            bits_of(std::nextafter(1.0f, 0.0f)));
  // Leading zeros do not count against the kept digits.
  EXPECT_EQ(convert_bits("0." + zeros + "15e1000001"), bits_of(1.5f));
  EXPECT_EQ(convert_bits(zeros + "2.5" + zeros), bits_of(2.5f));
  // A million-digit integer part: far beyond the float range.
  EXPECT_EQ(convert_bits("9" + zeros), bits_of(INFINITY));
  EXPECT_EQ(convert_bits("1" + zeros + "e-1000000"), bits_of(1.0f));
}

TEST(DecimalToFloat, ExtremeExponents) {
  struct Case { const char* text; float want; };
  const Case cases[] = {
      {"1e99999999999999999999999999", INFINITY},
      {"-1e99999999999999999999999999", -INFINITY},
      {"1e-99999999999999999999999999", 0.0f},
      {"-1e-99999999999999999999999999", -0.0f},
      {"0e99999999999999999999999999", 0.0f},
      {"1e38", 1e38f},
      {"1e39", INFINITY},
      {"1e-45", 0x1p-149f},
      {"1e-46", 0.0f},
      {"7e-46", 0.0f},
      {"8e-46", 0x1p-149f},
      {"0.000001e+44", 1e38f},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_bits(c.text), bits_of(c.want)) << c.text;
}

TEST(DecimalToFloat, AcceptedForms) {
  struct Case { const char* text; float want; };
  const Case cases[] = {
      {"0", 0.0f},        {"-0", -0.0f},      {"+7", 7.0f},          {"1.3", 1.3f},
      {"1.", 1.0f},       {".5", 0.5f},       {"-.5", -0.5f},        {"+5.", 5.0f},
      {"1.5e3", 1500.0f}, {"1.5E+3", 1500.0f}, {"1.5d3", 1500.0f},   {"1.5D-3", 0.0015f},
      {"1.5+3", 1500.0f}, {"1.5-3", 0.0015f}, {"1+3", 1000.0f},      {"-2.5-1", -0.25f},
      {"1.e5", 1e5f},     {".5e1", 5.0f},     {"00012.500", 12.5f},  {"1e0", 1.0f},
      {"inf", INFINITY},  {"Inf", INFINITY},  {"-INF", -INFINITY},   {"+Infinity", INFINITY},
      {"iNfInItY", INFINITY},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_bits(c.text), bits_of(c.want)) << c.text;
  for (const char* t : {"nan", "NaN", "NAN", "+nan"}) {
    const std::optional<float> v = decimal_to_float(t);
    ASSERT_TRUE(v.has_value()) << t;
    EXPECT_TRUE(std::isnan(*v) && !std::signbit(*v)) << t;
  }
  const std::optional<float> v = decimal_to_float("-nan");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(std::isnan(*v) && std::signbit(*v));
}

TEST(DecimalToFloat, RefusedForms) {
  for (const char* t : {"", "+", "-", ".", "+.", "-.e5", ".e5", "e5", "1.5e", "1.5e+", "1.5+",
                        "1.5-", "1..5", "1.5.", "1.5e3.0", "1.5e3e", "1.5e+-3", "1.5q3", "1,5",
                        "1 5", "--1", "+-1", "1e3+", "in", "infin", "infinityy", "nana", "na",
                        "n", "i", "1inf", "inf1", "0x10", "1.5*", "'1'", "\r1", "1\r"}) {
    EXPECT_FALSE(decimal_to_float(t).has_value()) << '"' << t << '"';
  }
}

TEST(ParseInteger, Table) {
  struct Case { const char* text; IntStatus status; std::int32_t value; };
  const Case cases[] = {
      {"0", IntStatus::ok, 0},
      {"-0", IntStatus::ok, 0},
      {"+12", IntStatus::ok, 12},
      {"-12345", IntStatus::ok, -12345},
      {"0000000000000000000000000042", IntStatus::ok, 42},
      {"2147483647", IntStatus::ok, 2147483647},
      {"-2147483647", IntStatus::ok, -2147483647},
      {"2147483648", IntStatus::overflow, 0},
      {"-2147483648", IntStatus::overflow, 0},
      {"99999999999999999999999999999", IntStatus::overflow, 0},
      {"99999999999999999999999999999x", IntStatus::bad, 0},  // syntax before magnitude
      {"", IntStatus::bad, 0},
      {"+", IntStatus::bad, 0},
      {"-", IntStatus::bad, 0},
      {"12.0", IntStatus::bad, 0},
      {"1e3", IntStatus::bad, 0},
      {"1+3", IntStatus::bad, 0},
      {"+-1", IntStatus::bad, 0},
      {"1-", IntStatus::bad, 0},
      {"0x1F", IntStatus::bad, 0},
      {"'5'", IntStatus::bad, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = -777;
    EXPECT_EQ(parse_integer(c.text, v), c.status) << c.text;
    EXPECT_EQ(v, c.status == IntStatus::ok ? c.value : -777) << c.text;
  }
}

}  // namespace
