#include "text/plain_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace aggregate::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at the start of text.
std::size_t digits_at(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  return n;
}

// Whether text is an optional sign followed by at least one digit.
bool signed_digits(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && digits_at(text) == text.size();
}

// Whether text has the form of a plain decimal real.
bool real_form(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  const std::size_t whole = digits_at(text);
  text.remove_prefix(whole);
  std::size_t fraction = 0;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    fraction = digits_at(text);
    text.remove_prefix(fraction);
  }
  if (whole + fraction == 0) return false;
  if (text.empty()) return true;
  if (text[0] != 'e' && text[0] != 'E') return false;
  return signed_digits(text.substr(1));
}

}  // namespace

std::optional<std::int64_t> plain_integer(std::string_view text) {
  if (!signed_digits(text)) return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  std::int64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> plain_real(std::string_view text) {
  if (!real_form(text)) return std::nullopt;
  // The form is checked: strtod (in the "C" locale the tools run in) reads
  // exactly these characters, correctly rounded, an underflow as zero or a
  // subnormal and an overflow as infinity.
  const std::string copy(text);
  const double v = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(v)) return std::nullopt;
  return v;
}

}  // namespace aggregate::detail
