// The field renderers and line layouts, checked character for character
// against known lines, and over sweeps of floats against a reference whose
// digits come from glibc's printf (exact for the binary value; its ties to
// even are replaced by ties away from zero by handing it the next double up).

#include "text/text_formats.h"

#include <gtest/gtest.h>

#include "float_bits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace aggregate::detail;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

template <class F>
std::string render(F&& f) {
  TextLine line;
  f(line);
  return std::string(line.view());
}

std::string fixed(float v, int w, int d) {
  return render([&](TextLine& l) { put_fixed(l, v, w, d); });
}

std::string real_item(float v) {
  return render([&](TextLine& l) { list_real(l, v); });
}

std::string printf_string(const char* format, int precision, double x) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, precision, x);
  return buf;
}

// |v| as printf writes it with d decimals, ties resolved away from zero: |v|
// is halfway between two d-decimal numbers exactly when |v| · 2^(d+1) is an
// integer and |v| · 2^d is not.
std::string magnitude_decimals(float v, int d) {
  const double m = std::fabs(static_cast<double>(v));
  const double a = std::ldexp(m, d + 1), b = std::ldexp(m, d);
  const bool tie = std::floor(a) == a && std::floor(b) != b;
  return printf_string("%.*f", d, tie ? std::nextafter(m, INFINITY) : m);
}

// |v| in printf's e-format with n significant digits, ties away from zero: a
// tie is an exact expansion of n + 1 significant digits ending in 5.
std::string magnitude_scientific(float v, int n) {
  const double m = std::fabs(static_cast<double>(v));
  std::string exact = printf_string("%.*e", 119, m);
  exact.erase(exact.find('e'));
  exact.erase(1, 1);  // the point
  while (exact.size() > 1 && exact.back() == '0') exact.pop_back();
  const bool tie = static_cast<int>(exact.size()) == n + 1 && exact.back() == '5';
  return printf_string("%.*e", n - 1, tie ? std::nextafter(m, INFINITY) : m);
}

// Fixed-point field (w, d) of a finite float, built from printf's digits.
std::string reference_fixed(float v, int w, int d) {
  const std::string s = magnitude_decimals(v, d);
  const std::size_t dot = s.find('.');
  std::string integer = s.substr(0, dot), decimals = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (integer == "0") integer.clear();
  std::string text = (std::signbit(v) ? "-" : "") + integer + "." + decimals;
  if (integer.empty() && static_cast<int>(text.size()) < w) text.insert(std::signbit(v) ? 1 : 0, "0");
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Free-format float item of a finite nonzero float, with its leading blank.
std::string reference_real_item(float v) {
  const double m = std::fabs(static_cast<double>(v));
  if (m >= 0.0999999995 && m < 99999999.5) {
    const std::string r8 = magnitude_scientific(v, 8);
    const int k = std::max(0, std::stoi(r8.substr(r8.find('e') + 1)) + 1);
    return " " + reference_fixed(v, 11, 8 - k) + "    ";
  }
  std::string s = magnitude_scientific(v, 9);
  s[s.find('e')] = 'E';
  s = (std::signbit(v) ? "-" : "") + s;
  return " " + std::string(15 - s.size(), ' ') + s;
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// m · 2^-k with m odd: exactly k decimals, the last a 5 (a tie one place up).
// With m · 5^k of `digits` digits the expansion also has that many
// significant digits (a tie at digits - 1 significant digits).
std::vector<float> halfway_floats(std::mt19937& rng) {
  std::vector<float> out;
  std::uniform_int_distribution<std::uint32_t> odd(0u, (1u << 23) - 1);
  for (int k = 1; k <= 10; ++k) {
    for (int i = 0; i < 2000; ++i) out.push_back(std::ldexp(static_cast<float>(2 * odd(rng) + 1), -k));
  }
  for (int digits = 8; digits <= 11; ++digits) {
    for (int k = 1; k <= 20; ++k) {
      const double p5 = std::pow(5.0, k);
      const double lo = std::ceil(std::pow(10.0, digits - 1) / p5);
      const double hi = std::min(std::floor((std::pow(10.0, digits) - 1) / p5), 16777215.0);
      if (lo > hi) continue;
      std::uniform_real_distribution<double> pick(lo, hi);
      for (int i = 0; i < 300; ++i) {
        double m = std::floor(pick(rng));
        if (std::fmod(m, 2.0) == 0.0) m += m + 1 <= hi ? 1 : -1;
        if (m >= lo) out.push_back(static_cast<float>(std::ldexp(m, -k)));
      }
    }
  }
  return out;
}

std::vector<float> sweep_floats() {
  std::mt19937 rng(7u);
  std::vector<float> out = halfway_floats(rng);
  std::uniform_int_distribution<std::uint32_t> any(0u, 0xffffffffu);
  std::uniform_int_distribution<std::uint32_t> moderate(0x33000000u, 0x4c000000u);  // about 3e-8 to 3e7
  for (int i = 0; i < 60000; ++i) {
    const float v = from_bits(any(rng));
    if (std::isfinite(v)) out.push_back(v);
    out.push_back(from_bits(moderate(rng)));
  }
  for (std::uint32_t b = 1; b < 200; ++b) out.push_back(from_bits(b));
  for (std::uint32_t b = 0x7f7fffffu; b > 0x7f7fff00u; --b) out.push_back(from_bits(b));
  // Where fields change width or overflow, where a rounding carries, and the
  // bounds of the fixed form of the free-format rule.
  for (const float edge : {0.0000005f, 0.005f, 0.5f, 0.9999995f, 9.5f, 999999.9999995f, 1e6f, 9999999.5f, 1e7f,
                           0.0999999995f, 0.99999999f, 9.9999999f, 99999999.5f, 1e8f, 1e-10f, 1e10f}) {
    float p = edge;
    for (int i = 0; i < 300; ++i) p = std::nextafter(p, 0.0f);
    for (int i = 0; i < 600; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  for (int e = -45; e <= 38; ++e) {
    float p = static_cast<float>(std::pow(10.0, e));
    for (int i = 0; i < 4; ++i) p = std::nextafter(p, 0.0f);
    for (int i = 0; i < 9; ++i, p = std::nextafter(p, INFINITY)) out.push_back(p);
  }
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) out.push_back(-out[i]);
  return out;
}

const std::vector<float>& sweep() {
  static const std::vector<float> floats = sweep_floats();
  return floats;
}

TEST(FixedField, KnownFields) {
  struct Case { float v; int w, d; const char* text; };
  const Case cases[] = {
      {1.0f, 4, 0, "  1."},
      {1.0f, 7, 3, "  1.000"},
      {1.5f, 14, 6, "      1.500000"},
      {-0.25f, 14, 6, "     -0.250000"},
      {0.0f, 14, 6, "      0.000000"},
      {-0.0f, 14, 6, "     -0.000000"},       // sign of zero
      {-0.0000004f, 14, 6, "     -0.000000"},  // negative value rounding to zero
      {0.0000004f, 14, 6, "      0.000000"},
      {0.0000006f, 14, 6, "      0.000001"},
      {0.0078125f, 14, 6, "      0.007813"},   // exact half rounds away from zero
      {-0.0078125f, 14, 6, "     -0.007813"},
      {0.9999996f, 14, 6, "      1.000000"},   // carry adds a digit before the point
      {9999999.0f, 14, 6, "9999999.000000"},   // all 14 columns used
      {-999999.0f, 14, 6, "-999999.000000"},
      {-1234567.0f, 14, 6, "**************"},
      {10000000.0f, 14, 6, "**************"},
      {-0.5f, 5, 3, "-.500"},                  // no free column: leading zero dropped
      {0.5f, 4, 3, ".500"},
      {0.5f, 5, 3, "0.500"},
      {-0.5f, 4, 3, "****"},
      {0.3f, 4, 0, "  0."},
      {0.5f, 4, 0, "  1."},
      {0.49999997f, 4, 0, "  0."},
      {2.5f, 4, 0, "  3."},
      {-0.3f, 4, 0, " -0."},
      {-0.3f, 2, 0, "-."},
      {999.5f, 4, 0, "****"},
      {12.345f, 8, 2, "   12.35"},
      {3.5f, 8, 2, "    3.50"},
      {nan, 14, 6, "           NaN"},
      {-nan, 3, 0, "NaN"},
      {nan, 2, 0, "**"},
      {inf, 14, 6, "     +Infinity"},
      {-inf, 14, 6, "     -Infinity"},
      {inf, 9, 2, "+Infinity"},
      {inf, 8, 2, "    +Inf"},
      {-inf, 4, 0, "-Inf"},
      {inf, 3, 0, "Inf"},
      {-inf, 3, 0, "***"},
      {inf, 2, 0, "**"},
      {1.0f, 0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.v, c.w, c.d), c.text) << c.v << " in (" << c.w << "," << c.d << ")";
}

TEST(FixedField, MatchesReferenceOverSweep) {
  struct Field { int w, d; };
  const Field fields[] = {{14, 6}, {8, 2}, {4, 0}, {7, 3}, {5, 3}, {11, 7}, {11, 3}, {11, 0}, {30, 12}};
  int failures = 0;
  for (const Field f : fields) {
    for (const float v : sweep()) {
      const std::string got = fixed(v, f.w, f.d), want = reference_fixed(v, f.w, f.d);
      if (got != want && ++failures <= 5) {
        ADD_FAILURE() << hex_bits(v) << " in (" << f.w << "," << f.d << "): \"" << got << "\" != \"" << want << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(IntegerField, KnownFields) {
  struct Case { std::int32_t v; int w; const char* text; };
  const Case cases[] = {
      {7, 3, "  7"},   {999, 3, "999"}, {-99, 3, "-99"}, {1000, 3, "***"}, {-100, 3, "***"}, {0, 3, "  0"},
      {-2147483647 - 1, 11, "-2147483648"}, {2147483647, 11, " 2147483647"}, {-2147483647 - 1, 10, "**********"},
      {5, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render([&](TextLine& l) { put_integer(l, c.v, c.w); }), c.text) << c.v << " in " << c.w;
  }
}

TEST(IntegerField, MatchesPrintfOverSweep) {
  std::mt19937 rng(11u);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<int> digits(0, 9);
  int failures = 0;
  for (int i = 0; i < 100000; ++i) {
    // Magnitudes of every length, not just the ten-digit ones most draws give.
    const std::int32_t v = static_cast<std::int32_t>(any(rng) / static_cast<std::int32_t>(std::pow(10.0, digits(rng))));
    for (const int w : {3, 6, 11}) {
      char buf[32];
      const int n = std::snprintf(buf, sizeof buf, "%*d", w, v);
      const std::string want = n > w ? std::string(static_cast<std::size_t>(w), '*') : std::string(buf);
      if (render([&](TextLine& l) { put_integer(l, v, w); }) != want && ++failures <= 5) {
        ADD_FAILURE() << v << " in " << w;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(TextField, RightAlignsOrCuts) {
  struct Case { const char* t; int w; const char* text; };
  const Case cases[] = {
      {"abc", 5, "  abc"}, {"abc", 3, "abc"}, {"abcdef", 3, "abc"}, {"ab  ", 6, "  ab  "}, {"", 2, "  "},
      {" does not fit.", 15, "  does not fit."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render([&](TextLine& l) { put_text(l, c.t, c.w); }), c.text) << c.t << " in " << c.w;
  }
}

TEST(FreeFormat, KnownItems) {
  struct Case { float v; const char* text; };
  const Case cases[] = {
      {1.0f, "   1.0000000    "},
      {0.5f, "  0.50000000    "},
      {12345.678f, "   12345.678    "},
      {99999992.0f, "   99999992.    "},
      {-1.3f, "  -1.3000000    "},
      {-0.5f, " -0.50000000    "},
      {9.9999996f, "   10.000000    "},   // 8-digit rounding carries: one decimal fewer
      {0.1f, "  0.10000000    "},
      {1.0e8f, "  1.00000000E+08"},
      {0.05f, "  5.00000007E-02"},
      {-2.5e-5f, " -2.49999994E-05"},
      {0.099999994f, "  9.99999940E-02"},  // just below 0.0999999995
      {3.4028235e38f, "  3.40282347E+38"},
      {from_bits(1u), "  1.40129846E-45"},
      {0.0f, "   0.0000000    "},
      {-0.0f, "  -0.0000000    "},
      {inf, "       +Infinity"},
      {-inf, "       -Infinity"},
      {nan, "             NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_item(c.v), c.text) << c.v;
  EXPECT_EQ(render([](TextLine& l) { list_integer(l, -12345); }), "      -12345");
  EXPECT_EQ(render([](TextLine& l) { list_text(l, "ab  "); }), " ab  ");
}

TEST(FreeFormat, RealItemMatchesReferenceOverSweep) {
  // The reference decides fixed or scientific form by comparing doubles with
  // the two bounds; no float lies near enough to either for that to err.
  ASSERT_LT(static_cast<double>(from_bits(0x3dccccccu)), 0.0999999995 - 1e-10);
  ASSERT_GT(static_cast<double>(from_bits(0x3dcccccdu)), 0.0999999995 + 1e-10);
  int failures = 0, fixed_form = 0, scientific_form = 0;
  for (const float v : sweep()) {
    if (v == 0.0f) continue;
    const std::string got = real_item(v), want = reference_real_item(v);
    (want.find('E') == std::string::npos ? fixed_form : scientific_form)++;
    if (got != want && ++failures <= 5) ADD_FAILURE() << hex_bits(v) << ": \"" << got << "\" != \"" << want << "\"";
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(fixed_form, 10000);
  EXPECT_GT(scientific_form, 10000);
}

TEST(Layouts, KnownLines) {
  const std::string title = "Aggregate, test run" + std::string(41, ' ');
  const std::string name = "out.dat" + std::string(13, ' ');
  struct Case { std::string line, text; };
  const Case cases[] = {
      {render([](TextLine& l) { coordinate_record(l, 1.5f, -0.25f, 0.0f); }),
       "  1.      1.500000     -0.250000      0.000000  1.000  1.000"},
      {render([](TextLine& l) { coordinate_record(l, -3.1415927f, 1234567.0f, -1234567.0f); }),
       "  1.     -3.1415931234567.000000**************  1.000  1.000"},
      {render([](TextLine& l) { coordinate_record(l, nan, inf, -inf); }),
       "  1.           NaN     +Infinity     -Infinity  1.000  1.000"},
      {render([&](TextLine& l) { title_echo(l, title); }), " " + title},
      {render([](TextLine& l) { values_echo(l, 1000, 1000, 1.3f, 1.8f, 0, 12345); }),
       "        1000        1000   1.3000000       1.8000000               0       12345"},
      {render([](TextLine& l) { values_echo(l, -5, 80000, 0.099999994f, -0.0f, -1, -2147483647 - 1); }),
       "          -5       80000  9.99999940E-02  -0.0000000              -1 -2147483648"},
      {render([&](TextLine& l) { name_echo(l, name); }), " " + name},
      {render(closing_line), "  OK OK OK --------------"},
      {render(merge_failure_line), " clusters were not combined"},
      {render([](TextLine& l) { misfit_line1(l, 7); }), "+particle   7  does not fit.   new rn, rgn:"},
      {render([](TextLine& l) { misfit_line1(l, 1000); }), "+particle ***  does not fit.   new rn, rgn:"},
      {render([](TextLine& l) { misfit_line2(l, 12.345f, 3.5f); }), "   12.35    3.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.text + "\r\n");
  EXPECT_EQ(cases[0].line.size(), 62u);
  EXPECT_EQ(cases[3].line.size(), 63u);
  EXPECT_EQ(cases[4].line.size(), 82u);
  EXPECT_EQ(cases[6].line.size(), 23u);
  EXPECT_EQ(cases[9].line.size(), 45u);
}

TEST(Layouts, EachLayoutStartsAFreshLine) {
  TextLine line;
  put_text(line, "leftover", 8);
  merge_failure_line(line);
  EXPECT_EQ(line.view(), " clusters were not combined\r\n");
}

TEST(TextLine, RenderersStopAtCapacityAndTheLineEndStillFits) {
  // Guard bytes right behind the line catch any write past its end.
  struct Guarded {
    TextLine line;
    std::array<char, 64> guard{};
  } g;
  g.guard.fill('#');
  for (int i = 0; i < 30; ++i) put_fixed(g.line, -1234.5f, 14, 6);
  put_fixed(g.line, 1.0f, 100000, 99990);
  put_text(g.line, "abc", 1000);
  put_integer(g.line, 5, 1000);
  list_real(g.line, 1.0e-20f);
  list_text(g.line, std::string(400, 'x'));
  EXPECT_EQ(g.line.n, TextLine::capacity - 2);
  put_line_end(g.line);
  put_line_end(g.line);
  EXPECT_EQ(g.line.n, TextLine::capacity);
  EXPECT_EQ(g.line.view().substr(TextLine::capacity - 2), "\r\n");
  EXPECT_EQ(std::string(g.guard.begin(), g.guard.end()), std::string(64, '#'));

  TextLine title;
  title_echo(title, std::string(300, 't'));
  EXPECT_EQ(title.n, TextLine::capacity);
  EXPECT_EQ(title.view().substr(0, 2), " t");
  EXPECT_EQ(title.view().substr(TextLine::capacity - 2), "\r\n");
}

}  // namespace
