// The conversion of doubles checked against a slow exact reference: glibc's
// printf, which writes the exact binary value of a double when asked for
// enough digits (a double has at most 1074 binary, so decimal, places), and
// a rounding of that decimal string by hand, halves away from zero. The
// fixed-point field of the coordinate record is checked the same way, and
// against the float field for every double that holds a float.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decimal_canon.h"
#include "float_bits.h"
#include "text/float_decimal.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace {

// The exact expansion of |v| as a plain numeral "ddd.ddd...", from printf.
std::string exact_numeral(double v) {
  std::vector<char> buf(1500);
  std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(v));
  std::string s(buf.data());
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The numeral rounded to d decimals (d >= 0) by hand: the first dropped
// digit decides, which for an exact expansion is rounding halves away from
// zero. Always has the point and d decimals.
std::string rounded_numeral(const std::string& exact, int d) {
  std::string ip = exact, fp;
  if (const auto dot = exact.find('.'); dot != std::string::npos) {
    ip = exact.substr(0, dot);
    fp = exact.substr(dot + 1);
  }
  fp.resize(static_cast<std::size_t>(d) + 1, '0');
  const bool up = fp.back() >= '5';
  fp.pop_back();
  std::string digits = ip + fp;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  const std::size_t int_len = digits.size() - static_cast<std::size_t>(d);
  return digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// The field (w, 6) of a finite double as the coordinate record lays it
// out: the sign of a negative value (negative zero and values that round to
// zero included), the integer digits, or a 0 when there are none, the point
// and six decimals, right-justified; asterisks when it does not fit.
std::string reference_field(double v, int w) {
  std::string r = rounded_numeral(exact_numeral(v), 6);
  if (std::signbit(v)) r = "-" + r;
  if (static_cast<int>(r.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - r.size(), ' ') + r;
}

std::string field(double v, int w) {
  TextLine line;
  put_fixed(line, v, w, 6);
  return std::string(line.view());
}

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// Random bit patterns of every finite double, both signs, and the regions
// where conversions go wrong: denormals, the largest doubles, powers of two
// and of ten and their neighbours, the bounds of the (14,6) field (below
// 10^7 fits, one fewer integer digit for a negative value), halfway cases
// at six decimals (m 2^-7 with m odd) at every size a coordinate takes, and
// the values next to them.
std::vector<double> sweep_doubles() {
  std::mt19937_64 rng(20240612u);
  std::vector<double> out;
  std::uniform_int_distribution<std::uint64_t> any;
  while (out.size() < 40000) {
    const double v = from_bits(any(rng));
    if (std::isfinite(v)) out.push_back(v);
  }
  // Coordinates as aggregates hold them: uniform up to a few thousand.
  std::uniform_real_distribution<double> coordinate(-5000.0, 5000.0);
  for (int i = 0; i < 40000; ++i) out.push_back(coordinate(rng));
  for (std::uint64_t b = 0; b < 300; ++b) out.push_back(from_bits(b));
  for (std::uint64_t b = 0x000ffffffffffe00u; b < 0x0010000000000200u; b += 7) out.push_back(from_bits(b));
  for (std::uint64_t b = 0x7fefffffffffffffu; b > 0x7feffffffffffe00u; b -= 5) out.push_back(from_bits(b));
  for (int e = -1074; e <= 1023; e += 3) {
    const double p = std::ldexp(1.0, e);
    out.insert(out.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
  }
  for (int e = -30; e <= 22; ++e) {
    double p = std::pow(10.0, e);
    for (int i = 0; i < 4; ++i) p = std::nextafter(p, 0.0);
    for (int i = 0; i < 9; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  for (const double edge : {9999999.9999995, 999999.9999995, 0.0000005, 0.9999995, 1e7, 1e6}) {
    double p = edge;
    for (int i = 0; i < 50; ++i) p = std::nextafter(p, 0.0);
    for (int i = 0; i < 100; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  std::uniform_int_distribution<std::int64_t> odd(0, 1000000000LL);
  for (const double scale : {1.0, 1e3, 1e5, 1e7}) {
    for (int i = 0; i < 2000; ++i) {
      const double t = std::ldexp(static_cast<double>(2 * odd(rng) + 1), -7);
      const double v = std::fmod(t, scale);
      out.insert(out.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)});
    }
  }
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(-out[i]);
  return out;
}

const std::vector<double>& sweep() {
  static const std::vector<double> doubles = sweep_doubles();
  return doubles;
}

TEST(DoubleDecimal, ExactExpansionMatchesReferenceOverSweep) {
  int failures = 0;
  for (const double v : sweep()) {
    const Canon got = canon_of(exact_decimal(v)), want = canon_of_numeral(exact_numeral(v));
    if (got != want && ++failures <= 5) ADD_FAILURE() << hex_bits(v) << ": " << got << " != " << want;
  }
  EXPECT_EQ(failures, 0);
}

TEST(DoubleDecimal, LongestExpansions) {
  // The smallest denormal, 2^-1074 (751 digits), and the largest double of
  // the lowest binade, (2^53 - 1) 2^-1074 (767 digits), as printf has them.
  for (const std::uint64_t b : {1ull, 0x001fffffffffffffull, 0x000fffffffffffffull}) {
    const double v = from_bits(b);
    EXPECT_EQ(canon_of(exact_decimal(v)), canon_of_numeral(exact_numeral(v))) << hex_bits(v);
  }
  EXPECT_EQ(exact_decimal(from_bits(1)).count, 751);
  EXPECT_EQ(exact_decimal(from_bits(0x001fffffffffffffull)).count, 767);
  EXPECT_EQ(exact_decimal(std::numeric_limits<double>::max()).point, 309);
}

TEST(DoubleDecimal, RoundToDecimalsMatchesReferenceOverSweep) {
  int failures = 0, ties = 0;
  for (const double v : sweep()) {
    if (std::fabs(v) >= 1e30) continue;  // the reference numerals of these are long
    const std::string exact = exact_numeral(v);
    const auto dot = exact.find('.');
    for (const int d : {0, 1, 3, 6, 7, 9}) {
      if (dot != std::string::npos && exact.size() - dot - 1 == static_cast<std::size_t>(d) + 1 &&
          exact.back() == '5') {
        ++ties;
      }
      const Canon got = canon_of(round_to_decimals(exact_decimal(v), d));
      const Canon want = canon_of_numeral(rounded_numeral(exact, d));
      if (got != want && ++failures <= 5) {
        ADD_FAILURE() << hex_bits(v) << " to " << d << " decimals: " << got << " != " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(ties, 5000);  // the sweep does reach the halfway cases
}

TEST(DoubleDecimal, CoordinateFieldMatchesReferenceOverSweep) {
  int failures = 0;
  for (const double v : sweep()) {
    if (std::fabs(v) >= 1e30) {
      if (field(v, 14) != std::string(14, '*') && ++failures <= 5) ADD_FAILURE() << hex_bits(v);
      continue;
    }
    const std::string got = field(v, 14), want = reference_field(v, 14);
    if (got != want && ++failures <= 5) {
      ADD_FAILURE() << hex_bits(v) << ": '" << got << "' != '" << want << "'";
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(DoubleDecimal, DoubleHoldingAFloatGivesTheFloatsRecord) {
  // Every float, widened exactly: the same record, byte for byte.
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> any;
  int compared = 0;
  for (int i = 0; i < 300000; ++i) {
    const float f = std::bit_cast<float>(any(rng));
    const float g = static_cast<float>(std::ldexp(static_cast<double>(any(rng) % 20000000) - 1e7, -10));
    for (const float v : {f, g}) {
      TextLine a, b;
      coordinate_record(a, v, -v, v * 0.5f);
      coordinate_record(b, static_cast<double>(v), -static_cast<double>(v),
                        static_cast<double>(v * 0.5f));
      ASSERT_EQ(std::string(a.view()), std::string(b.view())) << hex_bits(v);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 600000);
}

TEST(DoubleDecimal, KnownRecords) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y, z;
    const char* record;
  };
  const Case cases[] = {
      // Halfway at the seventh decimal, away from zero; just below it.
      {1.0078125, -1.0078125, 0.0078125,
       "  1.      1.007813     -1.007813      0.007813  1.000  1.000\r\n"},
      {std::nextafter(1.0078125, 0.0), 2.0000004, -0.0,
       "  1.      1.007812      2.000000     -0.000000  1.000  1.000\r\n"},
      // Values a double holds and a float does not, and the widest that fit:
      // they fill their fields.
      {1234.5678901234, -999999.9999994, 9999999.9999994,
       "  1.   1234.567890-999999.9999999999999.999999  1.000  1.000\r\n"},
      {-9999999.9999995, 1e300, -4.9e-324,
       "  1.****************************     -0.000000  1.000  1.000\r\n"},
      {nan, inf, -inf, "  1.           NaN     +Infinity     -Infinity  1.000  1.000\r\n"},
  };
  for (const Case& c : cases) {
    TextLine line;
    coordinate_record(line, c.x, c.y, c.z);
    EXPECT_EQ(std::string(line.view()), c.record) << c.x << " " << c.y << " " << c.z;
  }
}

}  // namespace
