#include "text/text_formats.h"

#include <cmath>

#include "text/float_decimal.h"

namespace aggregate::detail {

namespace {

// The last two places of a line are kept for its CR LF, so a line that a
// renderer has filled up can still be ended properly.
constexpr int content_limit = TextLine::capacity - 2;

void put_char(TextLine& line, char ch) {
  if (line.n < content_limit) line.c[static_cast<std::size_t>(line.n++)] = ch;
}

void put_repeat(TextLine& line, char ch, long long count) {
  for (; count > 0 && line.n < content_limit; --count) line.c[static_cast<std::size_t>(line.n++)] = ch;
}

void put_chars(TextLine& line, std::string_view t) {
  for (const char ch : t) {
    if (line.n >= content_limit) return;
    line.c[static_cast<std::size_t>(line.n++)] = ch;
  }
}

// t right-aligned in w columns, or w asterisks when it does not fit.
void put_right(TextLine& line, std::string_view t, int w) {
  const long long n = static_cast<long long>(t.size());
  if (n > w) {
    put_repeat(line, '*', w);
    return;
  }
  put_repeat(line, ' ', w - n);
  put_chars(line, t);
}

char digit_char(int digit) { return static_cast<char>('0' + digit); }

// A NaN or an infinity in a field of w columns.
template <class F>
void put_non_finite(TextLine& line, F v, int w) {
  if (std::isnan(v)) {
    put_right(line, "NaN", w);
    return;
  }
  const bool negative = std::signbit(v);
  if (w >= 9) {
    put_right(line, negative ? "-Infinity" : "+Infinity", w);
  } else if (w >= 4) {
    put_right(line, negative ? "-Inf" : "+Inf", w);
  } else if (w == 3 && !negative) {
    put_chars(line, "Inf");
  } else {
    put_repeat(line, '*', w);
  }
}

// Scientific form in 15 columns: sign if negative, d.dddddddd, E, the
// exponent's sign and two digits. The digits are the exact value rounded to
// 9 significant digits. A float's decimal exponent lies between -45 and +38,
// so two exponent digits always suffice.
void put_scientific(TextLine& line, float v) {
  const DecimalDigits r = round_to_significant(exact_decimal(v), 9);
  const int exponent = r.point - 1;
  put_char(line, std::signbit(v) ? '-' : ' ');
  for (int i = 0; i < 9; ++i) {
    if (i == 1) put_char(line, '.');
    put_char(line, digit_char(i < r.count ? r.d[static_cast<std::size_t>(i)] : 0));
  }
  put_char(line, 'E');
  put_char(line, exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  put_char(line, digit_char(magnitude / 10));
  put_char(line, digit_char(magnitude % 10));
}

// The fixed-point field of a float or a double, from its exact value.
template <class F>
void put_fixed_exact(TextLine& line, F v, int w, int d) {
  if (w <= 0) return;
  if (d < 0) d = 0;
  if (!std::isfinite(v)) {
    put_non_finite(line, v, w);
    return;
  }
  const auto r = round_to_decimals(exact_decimal(v), d);
  // Negative values keep their sign even when they round to zero, and so
  // does negative zero.
  const bool negative = std::signbit(v);
  const int int_digits = r.count > 0 && r.point > 0 ? r.point : 0;
  long long need = (negative ? 1 : 0) + int_digits + 1 + static_cast<long long>(d);
  // A zero integer part is written as "0" only when a column is free for it.
  const bool leading_zero = int_digits == 0 && need < w;
  if (leading_zero) ++need;
  if (need > w) {
    put_repeat(line, '*', w);
    return;
  }
  put_repeat(line, ' ', w - need);
  if (negative) put_char(line, '-');
  if (leading_zero) put_char(line, '0');
  for (int place = int_digits - 1; place >= 0; --place) put_char(line, digit_char(digit_at(r, place)));
  put_char(line, '.');
  for (int place = -1; place >= -d && line.n < content_limit; --place) {
    put_char(line, digit_char(digit_at(r, place)));
  }
}

}  // namespace

void put_fixed(TextLine& line, float v, int w, int d) { put_fixed_exact(line, v, w, d); }
void put_fixed(TextLine& line, double v, int w, int d) { put_fixed_exact(line, v, w, d); }

namespace {

template <class Real>
bool field_holds(Real v, int w, int d) {
  if (!std::isfinite(v)) return false;
  TextLine field;
  put_fixed(field, v, w, d);
  return field.n > 0 && field.c[0] != '*';
}

}  // namespace

bool fixed_field_holds(float v, int w, int d) { return field_holds(v, w, d); }
bool fixed_field_holds(double v, int w, int d) { return field_holds(v, w, d); }

void put_integer(TextLine& line, std::int32_t v, int w) {
  if (w <= 0) return;
  std::array<char, 11> text{};  // "-2147483648" at most
  int n = static_cast<int>(text.size());
  long long m = v < 0 ? -static_cast<long long>(v) : v;
  do {
    text[static_cast<std::size_t>(--n)] = digit_char(static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (v < 0) text[static_cast<std::size_t>(--n)] = '-';
  put_right(line, std::string_view(text.data() + n, text.size() - static_cast<std::size_t>(n)), w);
}

void put_text(TextLine& line, std::string_view t, int w) {
  if (w <= 0) return;
  if (static_cast<long long>(t.size()) >= w) {
    put_chars(line, t.substr(0, static_cast<std::size_t>(w)));
  } else {
    put_right(line, t, w);
  }
}

void put_line_end(TextLine& line) {
  // The renderers leave the last two places free; a line that already holds
  // its end has it overwritten, so the end always lands inside the buffer.
  if (line.n > TextLine::capacity - 2) line.n = TextLine::capacity - 2;
  line.c[static_cast<std::size_t>(line.n++)] = '\r';
  line.c[static_cast<std::size_t>(line.n++)] = '\n';
}

void list_integer(TextLine& line, std::int32_t v) {
  put_char(line, ' ');
  put_integer(line, v, 11);
}

void list_real(TextLine& line, float v) {
  put_char(line, ' ');
  if (!std::isfinite(v)) {
    put_non_finite(line, v, 15);
    return;
  }
  if (v == 0.0f) {
    put_fixed(line, v, 11, 7);
    put_repeat(line, ' ', 4);
    return;
  }
  // Fixed form for magnitudes from 0.0999999995 up to below 99999999.5, that
  // is, for those whose 8-digit rounding lies in [0.1, 10^8): with k digits
  // before the point of that rounding (0 below 1), 8 - k decimals.
  const DecimalDigits r = round_to_significant(exact_decimal(v), 8);
  if (r.point >= 0 && r.point <= 8) {
    put_fixed(line, v, 11, 8 - r.point);
    put_repeat(line, ' ', 4);
    return;
  }
  put_scientific(line, v);
}

void list_text(TextLine& line, std::string_view t) {
  put_char(line, ' ');
  put_chars(line, t);
}

namespace {

// The record's layout, whatever the precision of the centre: the constant
// 1., the three coordinates, two constants 1.000, CR LF.
template <class Real>
void coordinate_record_of(TextLine& line, Real x, Real y, Real z) {
  line.n = 0;
  put_fixed(line, 1.0f, 4, 0);
  put_fixed(line, x, 14, 6);
  put_fixed(line, y, 14, 6);
  put_fixed(line, z, 14, 6);
  put_fixed(line, 1.0f, 7, 3);
  put_fixed(line, 1.0f, 7, 3);
  put_line_end(line);
}

}  // namespace

void coordinate_record(TextLine& line, float x, float y, float z) { coordinate_record_of(line, x, y, z); }

void coordinate_record(TextLine& line, double x, double y, double z) { coordinate_record_of(line, x, y, z); }

void title_echo(TextLine& line, std::string_view aaaa) {
  line.n = 0;
  list_text(line, aaaa);
  put_line_end(line);
}

void values_echo(TextLine& line, std::int32_t npart, std::int32_t nsamp, float rk, float df,
                 std::int32_t iccmod, std::int32_t iseed) {
  line.n = 0;
  list_integer(line, npart);
  list_integer(line, nsamp);
  list_real(line, rk);
  list_real(line, df);
  list_integer(line, iccmod);
  list_integer(line, iseed);
  put_line_end(line);
}

void name_echo(TextLine& line, std::string_view f_out) {
  line.n = 0;
  list_text(line, f_out);
  put_line_end(line);
}

void closing_line(TextLine& line) {
  line.n = 0;
  list_text(line, " OK OK OK --------------");
  put_line_end(line);
}

void merge_failure_line(TextLine& line) {
  line.n = 0;
  put_chars(line, " clusters were not combined");
  put_line_end(line);
}

void misfit_line1(TextLine& line, std::int32_t np3) {
  line.n = 0;
  put_text(line, "+particle ", 10);
  put_integer(line, np3, 3);
  put_text(line, " does not fit.", 15);
  put_text(line, "new rn, rgn:", 15);
  put_line_end(line);
}

void misfit_line2(TextLine& line, float rn, float rgn) {
  line.n = 0;
  put_fixed(line, rn, 8, 2);
  put_fixed(line, rgn, 8, 2);
  put_line_end(line);
}

}  // namespace aggregate::detail
