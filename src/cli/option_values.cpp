/*
 * Registers command-line options whose text goes through this program's own number parsers instead
 * of CLI11's conversions. Each add_ function hands add_text a small converter; CLI11 calls it
 * while parsing, and it either stores the value or throws through refuse. The target variables are
 * captured by reference, so they must outlive the parse, not just the call that registers them.
 */
#include "cli/option_values.h"

#include <cstdio>
#include <limits>

#include <CLI/CLI.hpp>

#include "ensemble/settings.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::cli {

namespace {

// CLI11 joins the two parts with a colon, as in "--seed 0x10: not a whole number...". Being
// noreturn, it lets callers dereference their optional right after the check.
[[noreturn]] void refuse(const std::string& name, const std::string& text, const char* what) {
  throw CLI::ValidationError(name + " " + text, what);
}

constexpr const char* not_integer =
    "not a whole number in decimal digits (010 is ten; 0x10 and 1e3 are not taken)";
constexpr const char* not_real =
    "not a plain decimal number (such as 4.5 or 45e-1; hexadecimal, inf and nan are not taken)";

// Parses as 64 bits first and then compares with the limits of T, so 3000000000 for a 32-bit
// option is refused as out of range instead of wrapping in the cast.
template <class T>
T integer_of(const std::string& name, const std::string& text) {
  const std::optional<std::int64_t> v = plain_integer(text);
  if (!v) refuse(name, text, not_integer);
  if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
    refuse(name, text, "out of range");
  return static_cast<T>(*v);
}

double real_of(const std::string& name, const std::string& text,
               double lowest = -HUGE_VAL, double highest = HUGE_VAL) {
  const std::optional<double> v = plain_real(text);
  if (!v) refuse(name, text, not_real);
  // Both bounds are allowed values. The negated form also refuses a NaN, for which every
  // comparison is false.
  if (!(*v >= lowest && *v <= highest)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", lowest, highest);
    // The range itself is the message: with bounds 0 and 1, the text 2 ends in "2: 0 to 1".
    refuse(name, text, range);
  }
  return *v;
}

// Goes straight from text to float; reading a double and narrowing it would round twice and could
// land on a neighbouring float.
float float_of(const std::string& name, const std::string& text) {
  const std::optional<float> v = ensemble::option_float(text);
  if (!v) refuse(name, text, not_real);
  return *v;
}

template <class F>
CLI::Option* add_text(CLI::App* cmd, const std::string& name, const std::string& description,
                      const char* type, F convert) {
  // Without a comma rfind gives npos, and npos + 1 wraps to 0, so a lone "--size" is kept whole.
  const std::string shown = name.substr(name.rfind(',') + 1);  // "-o,--output": --output
  // The callback runs after this function has returned, hence the copies of shown and convert in
  // its capture.
  return cmd
      ->add_option_function<std::string>(
          name, [shown, convert](const std::string& text) { convert(shown, text); }, description)
      ->type_name(type);
}

}  // namespace

CLI::Option* add_integer(CLI::App* cmd, const std::string& name, std::int32_t& into,
                         const std::string& description) {
  return add_text(cmd, name, description, "INT", [&into](const auto& n, const auto& t) {
    into = integer_of<std::int32_t>(n, t);
  });
}

CLI::Option* add_integer(CLI::App* cmd, const std::string& name, std::int64_t& into,
                         const std::string& description) {
  return add_text(cmd, name, description, "INT", [&into](const auto& n, const auto& t) {
    into = integer_of<std::int64_t>(n, t);
  });
}

// The optional overloads leave the target untouched when the option is absent, so a caller can
// tell "not given" from any number typed.
CLI::Option* add_integer(CLI::App* cmd, const std::string& name,
                         std::optional<std::int32_t>& into, const std::string& description) {
  return add_text(cmd, name, description, "INT", [&into](const auto& n, const auto& t) {
    into = integer_of<std::int32_t>(n, t);
  });
}

CLI::Option* add_integer(CLI::App* cmd, const std::string& name,
                         std::optional<std::int64_t>& into, const std::string& description) {
  return add_text(cmd, name, description, "INT", [&into](const auto& n, const auto& t) {
    into = integer_of<std::int64_t>(n, t);
  });
}

// The bounds are captured by value, since these parameters are gone by the time the text is
// converted.
CLI::Option* add_real(CLI::App* cmd, const std::string& name, double& into,
                      const std::string& description, double lowest, double highest) {
  return add_text(cmd, name, description, "FLOAT", [&into, lowest, highest](const auto& n,
                                                                            const auto& t) {
    into = real_of(n, t, lowest, highest);
  });
}

CLI::Option* add_real(CLI::App* cmd, const std::string& name, std::optional<double>& into,
                      const std::string& description, double lowest, double highest) {
  return add_text(cmd, name, description, "FLOAT", [&into, lowest, highest](const auto& n,
                                                                            const auto& t) {
    into = real_of(n, t, lowest, highest);
  });
}

CLI::Option* add_real(CLI::App* cmd, const std::string& name, std::optional<float>& into,
                      const std::string& description) {
  return add_text(cmd, name, description, "FLOAT",
                  [&into](const auto& n, const auto& t) { into = float_of(n, t); });
}

CLI::Option* add_output(CLI::App* cmd, const std::string& name, std::string& into,
                        const std::string& description) {
  return add_text(cmd, name, description, "TEXT", [&into](const auto& n, const auto& t) {
    // Throws before the assignment, so a refused name leaves the target as it was. The quotes
    // stand in for the text, which would print as nothing.
    if (t.empty()) refuse(n, "\"\"", "the name of a file or folder is needed");
    into = t;
  });
}

}  // namespace aggregate::detail::cli
