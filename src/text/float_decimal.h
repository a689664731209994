#pragma once

// Number conversion for the text layouts: the exact decimal expansion of the
// binary value of a 32-bit float or of a 64-bit double, and its rounding to
// a number of decimals or of significant digits with halves rounded away
// from zero.
//
// Everything lives in fixed-size buffers: the conversion runs while an
// aggregate is built and allocates nothing.

#include <array>
#include <cstdint>

namespace aggregate::detail {

// The decimal digits of a non-negative number:
//   value = 0.d[0] d[1] ... d[count-1] × 10^point,
// so `point` is the number of digits before the decimal point (zero or
// negative for values below 1). The first and last digits held are nonzero;
// zero has count 0 (and point 0).
template <int Capacity>
struct BasicDecimalDigits {
  static constexpr int capacity = Capacity;
  std::array<std::uint8_t, Capacity> d{};  // digit values 0..9
  int count = 0;
  int point = 0;
};

// A float's expansion is finite: the largest number of significant digits
// is that of (2^24 - 1) · 5^149, which has 112 digits. Rounding can add only
// a single leading 1 (when a run of nines carries over), so 120 places
// suffice.
using DecimalDigits = BasicDecimalDigits<120>;

// A double's: (2^53 - 1) · 5^1074 has 767 digits.
using WideDecimalDigits = BasicDecimalDigits<776>;

// Exact expansion of the magnitude of v. v must be finite (the caller writes
// NaN and infinity in words); its sign is ignored.
DecimalDigits exact_decimal(float v);
WideDecimalDigits exact_decimal(double v);

// x rounded to `decimals` places after the point (a negative count rounds to
// tens, hundreds, ...). A first dropped digit of 5 or more rounds up, which
// for an exact expansion is rounding halves away from zero.
template <int Capacity>
BasicDecimalDigits<Capacity> round_to_decimals(const BasicDecimalDigits<Capacity>& x, int decimals);

// x rounded to `digits` significant digits (at least 1), halves away from
// zero. A carry out of the leading digit raises `point` by one.
template <int Capacity>
BasicDecimalDigits<Capacity> round_to_significant(const BasicDecimalDigits<Capacity>& x,
                                                  int digits);

// The digit of x whose place value is 10^place (0 outside the digits held).
template <int Capacity>
int digit_at(const BasicDecimalDigits<Capacity>& x, int place);

}  // namespace aggregate::detail
