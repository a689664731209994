#pragma once

// Numbers as the tools' options, sweep files and manifests write them:
// decimal digits only. An integer is an optional sign and digits ("010" is
// ten, never eight; "0x10" is refused); a real is an optional sign, digits
// with at most one decimal point and an optional exponent "e" or "E" with
// an optionally signed integer. Hexadecimal, "inf", "nan", blanks and any
// trailing character are refused.

#include <cstdint>
#include <optional>
#include <string_view>

namespace aggregate::detail {

// The integer, or nothing when the text is not one or it lies outside
// the range of the type.
std::optional<std::int64_t> plain_integer(std::string_view text);
// The double nearest to the decimal value (correctly rounded), or nothing
// when the text is not a plain decimal or its value overflows a double.
std::optional<double> plain_real(std::string_view text);

}  // namespace aggregate::detail
