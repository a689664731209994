#include "text/decimal_scale.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace aggregate::detail {

namespace {

// The shortest decimal of a positive double as an integer of at most 17
// digits and a power of ten: v = digits 10^exponent.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

Decimal decimal_of(double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string text(buf, r.ptr);  // "1.2345e+02"
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  int exponent = std::atoi(text.c_str() + e + 1);
  const std::size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    exponent -= static_cast<int>(mantissa.size() - point - 1);
    mantissa.erase(point, 1);
  }
  return {std::stoull(mantissa), exponent};
}

// Products of two 64-bit digit strings (GCC's and clang's 128-bit integers).
__extension__ using Wide = unsigned __int128;

// The decimal digits of n.
std::string digits_of(Wide n) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return s;
}

}  // namespace

double scaled_decimal(double a, double b, double c) {
  if (a == 0 || b == c) return a;
  const bool negative = a < 0;
  const Decimal x = decimal_of(negative ? -a : a), y = decimal_of(b), z = decimal_of(c);
  const std::string numerator =
      digits_of(static_cast<Wide>(x.digits) * static_cast<Wide>(y.digits));
  // Long division by z.digits (below 10^17, so that remainder * 10 + digit
  // stays within 64 bits): the numerator's digits, then zeros until the
  // division ends or the quotient has 60 significant digits.
  std::string quotient;
  std::uint64_t remainder = 0;
  int extra = 0;  // zeros taken beyond the numerator's digits
  for (std::size_t k = 0;; ++k) {
    if (k >= numerator.size()) {
      if (remainder == 0 || quotient.size() >= 60) break;
      ++extra;
    }
    const int digit = k < numerator.size() ? numerator[k] - '0' : 0;
    remainder = remainder * 10 + static_cast<std::uint64_t>(digit);
    const std::uint64_t q = remainder / z.digits;
    remainder %= z.digits;
    if (!quotient.empty() || q != 0) quotient += static_cast<char>('0' + q);
  }
  // What is left beyond the 60 digits decides the rounding only as "more
  // than these digits": a 1 after them.
  if (remainder != 0) {
    quotient += '1';
    ++extra;
  }
  const int exponent = x.exponent + y.exponent - z.exponent - extra;
  const std::string text = (negative ? "-" : "") + quotient + "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace aggregate::detail
