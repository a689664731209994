#pragma once

// A decimal value in one normal form, for comparing the conversion's digits
// with a numeral that printf wrote: the significant digits without leading
// or trailing zeros and the place of the point, the value being
// 0.digits · 10^point (digits empty and point 0 for zero).

#include <cstddef>
#include <ostream>
#include <string>

#include "text/float_decimal.h"

namespace aggregate::detail {

struct Canon {
  std::string digits;
  int point = 0;
  bool operator==(const Canon&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Canon& c) {
  return os << "0." << c.digits << "e" << c.point;
}

template <int C>
Canon canon_of(const BasicDecimalDigits<C>& x) {
  Canon c;
  for (int i = 0; i < x.count; ++i) c.digits.push_back(static_cast<char>('0' + x.d[static_cast<std::size_t>(i)]));
  c.point = x.point;
  return c;
}

// Normal form of a plain decimal numeral "123.4500" or "0.0012".
inline Canon canon_of_numeral(const std::string& s) {
  Canon c;
  const std::size_t dot = s.find('.');
  int point = static_cast<int>(dot == std::string::npos ? s.size() : dot);
  for (const char ch : s) {
    if (ch == '.') continue;
    if (c.digits.empty() && ch == '0') {
      --point;
      continue;
    }
    c.digits.push_back(ch);
  }
  while (!c.digits.empty() && c.digits.back() == '0') c.digits.pop_back();
  c.point = c.digits.empty() ? 0 : point;
  return c;
}

}  // namespace aggregate::detail
