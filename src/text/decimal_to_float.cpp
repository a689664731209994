/*
 * Turns decimal text into 32-bit floats and integers, one character at a time. For reals,
 * real_scan_feed runs a state machine that gathers sign, digits and exponent in a RealScan;
 * real_scan_finish then judges the state reached, settles zeros and far out-of-range values itself
 * and hands the rest to std::from_chars. Integers take the same two steps through an IntScan. A
 * scan must start default-constructed and receive its characters in order. Feeding reports no
 * error: a wrong character is remembered in the scan and refused at the finish.
 */
#include "text/decimal_to_float.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace aggregate::detail {

namespace {

// Decimal exponents are kept within +-2^62, far beyond any that matters,
// so sums of two of them never overflow.
constexpr std::int64_t exp_limit = std::int64_t{1} << 62;

std::int64_t saturated_sum(std::int64_t a, std::int64_t b) {
  const std::int64_t s = a + b;  // both within +-2^62: no overflow
  if (s > exp_limit) return exp_limit;
  if (s < -exp_limit) return -exp_limit;
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_exponent_letter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A mantissa digit before the decimal point.
void whole_digit(RealScan& s, char c) {
  s.any_digit = true;
  // Not stored, so the first kept digit is nonzero; any_digit is already set, which keeps a plain
  // "0" valid.
  if (s.ndigits == 0 && c == '0') return;  // leading zero
  if (s.ndigits < RealScan::kept_digits) {
    s.digits[static_cast<std::size_t>(s.ndigits++)] = c;
  } else {
    // A whole digit that is not stored still makes the value ten times larger.
    s.exp10 = saturated_sum(s.exp10, 1);
    if (c != '0') s.sticky = true;
  }
}

// A mantissa digit after the decimal point.
void fraction_digit(RealScan& s, char c) {
  s.any_digit = true;
  if (s.ndigits == 0 && c == '0') {
    // Zeros right after the point are not stored but still shift the value: 0.001 brings exp10 to
    // -2, then the 1 brings it to -3, giving 1 * 10^-3.
    s.exp10 = saturated_sum(s.exp10, -1);
  } else if (s.ndigits < RealScan::kept_digits) {
    s.digits[static_cast<std::size_t>(s.ndigits++)] = c;
    s.exp10 = saturated_sum(s.exp10, -1);
  } else if (c != '0') {
    s.sticky = true;
  }
}

// Exponent digits saturate at 10^17: an exponent beyond that puts the value
// out of the float range, as a mantissa's own digits shift it by no more than
// its length.
void exponent_digit(RealScan& s, char c) {
  constexpr std::int64_t cap = 100000000000000000;
  // Below cap / 10 the new value is at most cap - 1; once at cap it stays there, however many
  // digits follow.
  s.exp_value = s.exp_value < cap / 10 ? s.exp_value * 10 + (c - '0') : cap;
}

bool word_is(const RealScan& s, std::string_view w) {
  return std::string_view(s.word.data(), static_cast<std::size_t>(s.word_len)) == w;
}

float with_sign(bool negative, float v) { return negative ? -v : v; }

}  // namespace

void real_scan_feed(RealScan& s, char c) {
  using St = RealScan::State;
  switch (s.state) {
    case St::start:
    case St::sign:
      if (s.state == St::start && (c == '+' || c == '-')) {
        s.negative = (c == '-');
        s.state = St::sign;
      } else if (is_digit(c)) {
        whole_digit(s, c);
        s.state = St::whole;
      } else if (c == '.') {
        // A lone "." ends in this state, which the finish refuses, while "5." goes from whole to
        // fraction and is accepted.
        s.state = St::point;
      } else if (is_letter(c)) {
        s.word[0] = lower(c);
        s.word_len = 1;
        s.state = St::word;
      } else {
        s.state = St::bad;
      }
      break;
    case St::whole:
    case St::fraction:
      if (is_digit(c)) {
        if (s.state == St::whole) whole_digit(s, c); else fraction_digit(s, c);
      } else if (c == '.' && s.state == St::whole) {
        s.state = St::fraction;
      } else if (is_exponent_letter(c)) {
        s.state = St::exp_mark;
      } else if (c == '+' || c == '-') {
        // No exponent letter is needed here, but a digit must still follow: exp_sign is not an
        // accepting state.
        s.exp_negative = (c == '-');
        s.state = St::exp_sign;
      } else {
        s.state = St::bad;
      }
      break;
    case St::point:
      if (is_digit(c)) {
        fraction_digit(s, c);
        s.state = St::fraction;
      } else {
        s.state = St::bad;
      }
      break;
    case St::exp_mark:
      if (c == '+' || c == '-') {
        s.exp_negative = (c == '-');
        s.state = St::exp_sign;
      } else if (is_digit(c)) {
        exponent_digit(s, c);
        s.state = St::exp_digits;
      } else {
        s.state = St::bad;
      }
      break;
    case St::exp_sign:
    case St::exp_digits:
      if (is_digit(c)) {
        exponent_digit(s, c);
        s.state = St::exp_digits;
      } else {
        s.state = St::bad;
      }
      break;
    case St::word:
      // The buffer's 8 places are just enough for "infinity"; a ninth letter makes the text bad
      // instead of writing past the end.
      if (is_letter(c) && s.word_len < static_cast<int>(s.word.size())) {
        s.word[static_cast<std::size_t>(s.word_len++)] = lower(c);
      } else {
        s.state = St::bad;
      }
      break;
    case St::bad:
      break;
  }
}

std::optional<float> real_scan_finish(const RealScan& s) {
  using St = RealScan::State;
  constexpr float inf = std::numeric_limits<float>::infinity();
  if (s.state == St::word) {
    if (word_is(s, "inf") || word_is(s, "infinity")) return with_sign(s.negative, inf);
    if (word_is(s, "nan")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), s.negative ? -1.0f : 1.0f);
    return std::nullopt;
  }
  // Text that stops early, such as "", "-", "1e" or "1.5+", is refused here.
  if (!(s.state == St::whole || s.state == St::fraction || s.state == St::exp_digits) || !s.any_digit)
    return std::nullopt;
  // Only zeros were read, so the exponent is irrelevant. Past this point ndigits is at least 1 and
  // the leading digit nonzero, which the computation of lead relies on.
  if (s.ndigits == 0) return with_sign(s.negative, 0.0f);

  // For "12.5e3" the digits are 125 and exp10 is -1, so e is 2 and lead is 4: the value is 1.25 *
  // 10^4.
  std::int64_t e = saturated_sum(s.exp10, s.exp_negative ? -s.exp_value : s.exp_value);
  // The value lies in [10^lead, 10^(lead+1)).
  const std::int64_t lead = saturated_sum(e, s.ndigits - 1);
  if (lead >= 39) return with_sign(s.negative, inf);        // >= 1e39, beyond FLT_MAX
  if (lead <= -47) return with_sign(s.negative, 0.0f);      // < 1e-46, below half the smallest denormal

  // Kept digits, a trailing 1 standing for any nonzero digits dropped (no
  // halfway point between two floats has anywhere near that many digits, so
  // the rounding is that of the full value), and the exponent.
  std::array<char, RealScan::kept_digits + 32> text{};
  std::size_t n = 0;
  for (int i = 0; i < s.ndigits; ++i) text[n++] = s.digits[static_cast<std::size_t>(i)];
  if (s.sticky) {
    text[n++] = '1';
    // The appended 1 moves the kept digits up one place, so the exponent drops by one to leave
    // their value unchanged.
    e -= 1;
  }
  text[n++] = 'e';
  // The checks on lead keep e between -846 and 38, so it fits easily in the 32 spare places.
  const auto tc = std::to_chars(text.data() + n, text.data() + text.size(), e);
  float v = 0.0f;
  const auto fc = std::from_chars(text.data(), tc.ptr, v);
  // from_chars leaves v unset when out of range; lead tells overflow (9e38) from underflow
  // (1e-46).
  if (fc.ec == std::errc::result_out_of_range) v = lead > 0 ? inf : 0.0f;
  else if (fc.ec != std::errc{} || fc.ptr != tc.ptr) return std::nullopt;
  return with_sign(s.negative, v);
}

std::optional<float> decimal_to_float(std::string_view text) {
  RealScan s;
  for (const char c : text) real_scan_feed(s, c);
  return real_scan_finish(s);
}

void int_scan_feed(IntScan& s, char c) {
  // A sign counts only as the first character; a later one falls through to bad.
  if (!s.started && (c == '+' || c == '-')) {
    s.negative = (c == '-');
  } else if (is_digit(c)) {
    s.any_digit = true;
    s.magnitude = s.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // Clamping after each digit keeps the next multiplication far from 64-bit overflow, and the
    // clamped value still reads as too large.
    if (s.magnitude > 2147483648u) s.magnitude = 2147483648u;
  } else {
    s.bad = true;
  }
  s.started = true;
}

// Writes value only when it returns ok; otherwise the caller's variable keeps its old content.
IntStatus int_scan_finish(const IntScan& s, std::int32_t& value) {
  if (s.bad || !s.any_digit) return IntStatus::bad;
  if (s.magnitude > 2147483647u) return IntStatus::overflow;
  const auto m = static_cast<std::int32_t>(s.magnitude);
  value = s.negative ? -m : m;
  return IntStatus::ok;
}

IntStatus parse_integer(std::string_view text, std::int32_t& value) {
  IntScan s;
  for (const char c : text) int_scan_feed(s, c);
  return int_scan_finish(s, value);
}

}  // namespace aggregate::detail
