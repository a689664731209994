/*
 * Turns typed lengths such as "15 nm" and refractive indices such as "1.6,0.6" into numbers. A
 * length is split where its number ends, the number is read by plain_real, and the unit is looked
 * up in one table that gives both its size in metres and its canonical name. The parsers return an
 * empty optional on bad input and put a message quoting the offending text in problem, which they
 * leave untouched on success.
 */
#include "units/lengths.h"

#include <array>
#include <cmath>
#include <utility>

#include "text/plain_numbers.h"

namespace aggregate::detail::units {

namespace {

// Spellings that share a canonical name must share the same metres, because parse_length changes
// the name without rescaling the value.
struct UnitName {
  std::string_view name, canonical;
  double metres;
};

// Spellings that users type, each with its canonical name.
constexpr std::array<UnitName, 10> unit_names{{
    {"m", "m", 1.0},
    {"cm", "cm", 1e-2},
    {"mm", "mm", 1e-3},
    {"um", "um", 1e-6},
    {"\xC2\xB5m", "um", 1e-6},  // µm
    {"micron", "um", 1e-6},
    {"nm", "nm", 1e-9},
    {"pm", "pm", 1e-12},
    {"A", "A", 1e-10},
    {"\xC3\x85", "A", 1e-10},  // Å
}};

// Matches byte for byte, case included, so "NM" is not found. The pointer refers to the static
// table and stays valid.
const UnitName* unit_named(std::string_view name) {
  for (const UnitName& u : unit_names)
    if (u.name == name) return &u;
  return nullptr;
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Where the number ends and the unit begins: after the last character
// that can belong to a decimal ("1e-9m": the e is the exponent's only when
// a digit or sign follows it).
std::size_t number_end(std::string_view t) {
  std::size_t k = 0;
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  while (digit(k) || (k < t.size() && t[k] == '.')) ++k;
  // In "1e-9m" a digit follows the sign, so the number ends at 4 and the unit is "m"; in "5em"
  // none follows the e, so it ends at 1 and the unit is "em".
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    if (digit(e)) {
      k = e;
      while (digit(k)) ++k;
    }
  }
  return k;
}

// Quoted in the messages; it names the canonical units only, and has to be kept in step with the
// table.
constexpr std::string_view unit_list = "m, cm, mm, um, nm, pm or A";

}  // namespace

// Accepts canonical names only: "um" gives 1e-6, while "micron" gives nothing.
std::optional<double> metres_per(std::string_view unit) {
  const UnitName* u = unit_named(unit);
  if (u == nullptr || u->name != u->canonical) return std::nullopt;
  return u->metres;
}

std::optional<Length> parse_length(std::string_view text, std::string& problem) {
  const std::string_view t = trim(text);
  const std::size_t k = number_end(t);
  const std::string_view number = t.substr(0, k), unit = trim(t.substr(k));
  const std::optional<double> v = plain_real(number);
  if (!v) {
    problem = "'" + std::string(text) + "' is not a number with a unit (" +
              std::string(unit_list) + ")";
    return std::nullopt;
  }
  if (unit.empty()) {
    problem = "'" + std::string(text) + "' has no unit (" + std::string(unit_list) + ")";
    return std::nullopt;
  }
  const UnitName* u = unit_named(unit);
  if (u == nullptr) {
    problem = "'" + std::string(unit) + "' is not a unit of length (" + std::string(unit_list) +
              ")";
    return std::nullopt;
  }
  const double metres = *v * u->metres;
  // The negated test also catches NaN. The product can underflow to zero for a positive number, as
  // with "1e-320 nm", and is then refused.
  if (!(*v > 0) || !std::isfinite(metres) || metres == 0) {
    problem = "'" + std::string(text) + "' is not a positive length";
    return std::nullopt;
  }
  // The value stays as typed, under the canonical name: "2 micron" becomes 2, "um" and 2e-6
  // metres.
  return Length{*v, std::string(u->canonical), metres};
}

std::optional<std::complex<double>> parse_index(std::string_view text, std::string& problem) {
  const std::string_view t = trim(text);
  // Splits at the first comma; any later one stays in the imaginary part's text for plain_real to
  // judge.
  const std::size_t comma = t.find(',');
  if (comma == std::string_view::npos) {
    problem = "'" + std::string(text) + "' is not a refractive index RE,IM (such as 1.6,0.6)";
    return std::nullopt;
  }
  const std::optional<double> re = plain_real(trim(t.substr(0, comma)));
  const std::optional<double> im = plain_real(trim(t.substr(comma + 1)));
  if (!re || !im) {
    problem = "'" + std::string(text) + "' is not a refractive index RE,IM (such as 1.6,0.6)";
    return std::nullopt;
  }
  // A zero imaginary part is accepted, so "1.5,0" passes, while a zero real part is refused.
  if (!(*re > 0) || *im < 0) {
    problem = "'" + std::string(text) +
              "': the real part of a refractive index must be positive and the imaginary part "
              "not negative";
    return std::nullopt;
  }
  return std::complex<double>(*re, *im);
}

}  // namespace aggregate::detail::units
