#pragma once

// Distributions of monomer radii as text: a description such as a command
// line or a settings file gives it, and the file of a list of radii.
//
//   lognormal:SIGMA_G     geometric standard deviation (>= 1)
//   normal:MEAN,SD        mean (> 0) and standard deviation (>= 0)
//   list:FILE             the radii of the file FILE
//
// Numbers are decimals ("1.3", "2e-1"); nothing else may stand around
// them. A list file holds positive decimal numbers separated by blanks,
// commas or line ends; a '#' starts a comment to the end of its line.
// Every refusal names the description or the file (and the line) and what
// is wrong with it.

#include <string>
#include <string_view>

#include "radii/distribution.h"

namespace aggregate::detail::radii {

Made parse_distribution(std::string_view text);

// The list of radii in the file at path, as a distribution named after it.
Made read_list_file(const std::string& path);

// The list of radii in text, the contents of a file named source.
Made parse_list(std::string_view text, const std::string& source);

}  // namespace aggregate::detail::radii
