#pragma once

// The numbers of aggtool's options as a person types them: decimal digits
// only. An integer is an optional sign and digits ("010" is ten, never
// eight; "0x10" is refused); a real is a plain decimal ("4.5", "45e-1";
// "0x1p2", "inf" and "nan" are refused). A 32-bit real (kf, Df) is the
// float nearest to the decimal, as the console program reads its settings
// file, and a sweep row's cell is read by the same function
// (ensemble/settings.h: option_float), so that a row builds what its
// options would. A value that is not such a number is refused naming the
// option, before any command runs (status 1).

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace aggregate::detail::cli {

CLI::Option* add_integer(CLI::App* cmd, const std::string& name, std::int32_t& into,
                         const std::string& description);
CLI::Option* add_integer(CLI::App* cmd, const std::string& name, std::int64_t& into,
                         const std::string& description);
CLI::Option* add_integer(CLI::App* cmd, const std::string& name,
                         std::optional<std::int32_t>& into, const std::string& description);
CLI::Option* add_integer(CLI::App* cmd, const std::string& name,
                         std::optional<std::int64_t>& into, const std::string& description);
// A real option; one outside [lowest, highest] is refused naming them.
CLI::Option* add_real(CLI::App* cmd, const std::string& name, double& into,
                      const std::string& description, double lowest = -HUGE_VAL,
                      double highest = HUGE_VAL);
CLI::Option* add_real(CLI::App* cmd, const std::string& name, std::optional<double>& into,
                      const std::string& description, double lowest = -HUGE_VAL,
                      double highest = HUGE_VAL);
CLI::Option* add_real(CLI::App* cmd, const std::string& name, std::optional<float>& into,
                      const std::string& description);
// An output file or folder: the empty name is refused (status 1).
CLI::Option* add_output(CLI::App* cmd, const std::string& name, std::string& into,
                        const std::string& description);

}  // namespace aggregate::detail::cli
