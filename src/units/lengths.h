#pragma once

// Physical lengths and optical constants as users give them to the tools:
// a monomer radius or a wavelength with its unit ("15nm", "15 nm",
// "0.532um", "532e-9 m"), and a complex refractive index "RE,IM".
//
// Lengths of aggregates are in monomer radii; a physical length turns them
// into metres (and back into the unit the user chose, which every output
// names). Units: m, cm, mm, um (also µm and micron), nm, pm and A (also Å,
// the ångström). The number is a plain decimal (text/plain_numbers.h).

#include <complex>
#include <optional>
#include <string>
#include <string_view>

namespace aggregate::detail::units {

struct Length {
  double value = 0;   // in `unit`, as given
  std::string unit;   // the unit's canonical name: "m", "cm", "mm", "um", "nm", "pm", "A"
  double metres = 0;  // the same length in metres
};

// The metres in one of the canonical units, or nothing for another name.
std::optional<double> metres_per(std::string_view unit);

// A positive finite length with its unit, or nothing with `problem` saying
// why ("'15' has no unit (m, cm, mm, um, nm, pm or A)", ...).
std::optional<Length> parse_length(std::string_view text, std::string& problem);

// A refractive index "RE,IM" (also "RE+IMj" is not taken: one form only),
// with RE positive and IM not negative, both finite; or nothing with
// `problem` saying why.
std::optional<std::complex<double>> parse_index(std::string_view text, std::string& problem);

}  // namespace aggregate::detail::units
