#pragma once

// Number conversion for the free-format values of the settings file.
//
// A value's text is fed to a scanner one character at a time, so a value of
// any length costs a fixed amount of memory: a real scanner keeps the first
// significant digits (far more than a 32-bit float can ever need to round
// correctly), a marker for any nonzero digit beyond them and the decimal
// exponent in saturating 64-bit arithmetic.
//
// Real text: an optional sign, digits with at most one decimal point and at
// least one digit, then optionally an exponent: E, e, D or d followed by an
// optionally signed integer, or a sign followed by digits written directly
// after the mantissa (1.5+3 is 1500, 1.5-3 is 0.0015). The words Inf,
// Infinity and NaN are accepted in any case, optionally signed. The result is
// the 32-bit float nearest to the exact decimal value (ties to even); beyond
// the float range it is the infinity of the value's sign, below half the
// smallest denormal the zero of its sign.
//
// Integer text: an optional sign and decimal digits, nothing else; the
// magnitude must not exceed 2147483647 (so -2147483648 is refused). The
// syntax is judged before the magnitude.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace aggregate::detail {

struct RealScan {
  // Significant digits kept; every float's rounding is decided well within them.
  static constexpr int kept_digits = 800;

  enum class State : std::uint8_t {
    start,        // nothing read
    sign,         // a sign read
    whole,        // digits before a decimal point
    point,        // decimal point read, no digit before it
    fraction,     // decimal point read after or before digits
    exp_mark,     // exponent letter read
    exp_sign,     // exponent sign read
    exp_digits,   // exponent digits
    word,         // letters of Inf, Infinity or NaN
    bad,          // not a real value
  };

  State state = State::start;
  bool negative = false;
  bool any_digit = false;       // the mantissa holds at least one digit
  bool sticky = false;          // a nonzero digit beyond the kept ones
  int ndigits = 0;              // significant digits kept
  std::int64_t exp10 = 0;       // value = kept digits (as an integer) * 10^exp10 ...
  bool exp_negative = false;
  std::int64_t exp_value = 0;   // ... times 10^(+-exp_value), saturated
  int word_len = 0;
  std::array<char, 8> word{};   // lower-cased letters of a word
  std::array<char, kept_digits> digits{};
};

void real_scan_feed(RealScan& s, char c);
// The converted value, or nothing when the text is not a real value.
std::optional<float> real_scan_finish(const RealScan& s);
std::optional<float> decimal_to_float(std::string_view text);

enum class IntStatus : std::uint8_t { ok, bad, overflow };

struct IntScan {
  bool negative = false;
  bool bad = false;
  bool started = false;         // a character has been read
  bool any_digit = false;
  std::uint64_t magnitude = 0;  // saturated just above 2147483647
};

void int_scan_feed(IntScan& s, char c);
IntStatus int_scan_finish(const IntScan& s, std::int32_t& value);
IntStatus parse_integer(std::string_view text, std::int32_t& value);

}  // namespace aggregate::detail
