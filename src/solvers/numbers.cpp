/*
 * Writes doubles and integers as locale-independent text with std::to_chars, which adds no
 * terminator, so the returned end pointer marks the length.
 */
#include "solvers/numbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace aggregate::detail::solvers {

std::string decimal(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("a number to write is not finite");
  char buf[64];
  // %.15g: general form, 15 significant digits, trailing zeros removed.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  return s == "-0" ? "0" : s;
}

void append_integer(std::string& out, std::int64_t v) {
  // The longest value, INT64_MIN, takes 20 characters with its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace aggregate::detail::solvers
