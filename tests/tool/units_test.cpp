// Numbers and physical quantities as the tools read them: decimal digits
// only, and lengths with their units.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "text/decimal_scale.h"
#include "text/plain_numbers.h"
#include "units/lengths.h"

using namespace aggregate::detail;

namespace {

TEST(PlainNumbers, IntegersAreDecimalDigitsOnly) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"10", 10},   {"010", 10}, {"+7", 7},  {"-3", -3},  {"0", 0},
      {"0x10", {}}, {"1e3", {}}, {"12.0", {}}, {" 5", {}}, {"5 ", {}},
      {"", {}},     {"-", {}},   {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_integer(c.text), c.value) << c.text;
}

TEST(PlainNumbers, RealsArePlainDecimals) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"4.5", 4.5},       {"45e-1", 4.5},  {"+1.", 1.0},   {".5", 0.5},   {"1E2", 100.0},
      {"0x1p2", {}},      {"inf", {}},     {"nan", {}},    {"1e", {}},    {"1e+", {}},
      {".", {}},          {"1.5.2", {}},   {"4.5D0", {}},  {"", {}},      {"1e999", {}},
      {"122.548095", 122.548095},          {"1e-400", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_real(c.text), c.value) << c.text;
  // The nearest double, as the compiler reads the same literal.
  EXPECT_EQ(plain_real("0.1"), 0.1);
  EXPECT_EQ(plain_real("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

TEST(Units, LengthsKeepTheirUnit) {
  const struct {
    const char* text;
    double value;
    const char* unit;
    double metres;
  } cases[] = {
      {"15nm", 15, "nm", 15e-9},      {"15 nm", 15, "nm", 15e-9},
      {"0.532um", 0.532, "um", 0.532e-6}, {"0.532\xC2\xB5m", 0.532, "um", 0.532e-6},
      {"532e-9 m", 532e-9, "m", 532e-9},  {"1e-9m", 1e-9, "m", 1e-9},
      {"150A", 150, "A", 150e-10},     {"2 mm", 2, "mm", 2e-3},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto l = units::parse_length(c.text, problem);
    ASSERT_TRUE(l) << c.text << ": " << problem;
    EXPECT_EQ(l->value, c.value) << c.text;
    EXPECT_EQ(l->unit, c.unit) << c.text;
    EXPECT_DOUBLE_EQ(l->metres, c.metres) << c.text;
  }
}

TEST(Units, UnusableLengthsAreRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"15", "has no unit"},      {"15 furlong", "is not a unit of length"},
      {"nm", "is not a number"},  {"-15nm", "is not a positive length"},
      {"0nm", "is not a positive length"}, {"1e308 km", "is not a unit of length"},
      {"1e308 m", ""},            {"inf nm", "is not a number"},
      {"0x10nm", "is not a unit of length"},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto l = units::parse_length(c.text, problem);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(l) << c.text;
      continue;
    }
    EXPECT_FALSE(l) << c.text;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.text << ": " << problem;
  }
  std::string problem;
  EXPECT_FALSE(units::parse_length("1e-320 pm", problem)) << "a length that underflows to zero";
}

TEST(Units, RefractiveIndices) {
  std::string problem;
  EXPECT_EQ(units::parse_index("1.6,0.6", problem), std::complex<double>(1.6, 0.6));
  EXPECT_EQ(units::parse_index(" 1.33 , 0 ", problem), std::complex<double>(1.33, 0));
  for (const char* bad : {"1.6", "1.6,-0.1", "0,0.5", "a,b", "1.6,0.6,1", "inf,0"}) {
    EXPECT_FALSE(units::parse_index(bad, problem)) << bad;
    EXPECT_FALSE(problem.empty()) << bad;
  }
}

TEST(DecimalScale, LengthsAreTheProductOfTheirDecimals) {
  // a b / c in decimal, rounded once: the shortest decimal of the result
  // is the one a person computes by hand, where the product of the
  // doubles is off by an ulp or two.
  struct Case {
    double a, b, c;
    const char* shortest;
  };
  const Case cases[] = {
      {8.169873, 15, 1, "122.548095"},     // the doubles' product: 122.54809500000002
      {-0.16773, 15, 1, "-2.51595"},       // -2.5159499999999997
      {122.548095, 1, 15, "8.169873"},     // back to monomer radii
      {122.548095, 15, 15, "122.548095"},  // the same unit: as it is
      {123.456, 2.5, 0.5, "617.28"},       // 617.27999999999997
      {1, 10, 3, "3.3333333333333335"},    // no decimal: the double nearest 10/3
      {1e-300, 1e-8, 1, "1e-308"},         // below the normal range, still rounded once
      {0, 15, 1, "0"},
  };
  for (const Case& k : cases) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, scaled_decimal(k.a, k.b, k.c));
    EXPECT_EQ(std::string(buf, r.ptr), k.shortest) << k.a << " " << k.b << " / " << k.c;
  }
}

}  // namespace
