#pragma once

// Numbers as the solvers' files hold them: plain decimals that Fortran's
// list-directed reads, MATLAB's dlmread and C's strtod all take.

#include <cstdint>
#include <string>
#include <string_view>

namespace aggregate::detail::solvers {

// The decimal of x to 15 significant digits, without trailing zeros ("-0"
// written "0"): the value meant when x is a product such as 2.25 * 15 that
// double arithmetic leaves a unit in the last place off. A number read from
// a decimal of at most 15 digits is written back with the same digits.
// x must be finite.
std::string decimal(double x);

// Appends the decimal digits of v (with its sign) to out.
void append_integer(std::string& out, std::int64_t v);

}  // namespace aggregate::detail::solvers
