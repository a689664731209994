// Numbers and physical quantities as the tools read them: decimal digits
// only, and lengths with their units.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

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

}  // namespace
