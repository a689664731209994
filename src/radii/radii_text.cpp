/*
 * Turns a description or the contents of a list file into a Distribution, or into a message saying
 * why not. The part before the first colon selects the form; the numeric forms go through decimal
 * to the factories, while a list is read whole and split into tokens. Syntax is checked here and
 * the ranges of parameters in the factories. Failures come back in Made::error.
 */
#include "radii/radii_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace aggregate::detail::radii {

namespace {

// A decimal number that fills text exactly; nothing for anything else (an
// empty text, a sign alone, hexadecimal, "inf", "nan", an overflow).
std::optional<double> decimal(std::string_view text) {
  // std::from_chars takes a minus sign but not a leading plus, so the plus is dropped first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
  // Each test catches a different case: the error code an overflow or no number, the end pointer
  // trailing text as in "1.3x", and isfinite the "inf" and "nan" that from_chars accepts.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

constexpr std::string_view forms = "lognormal:SIGMA_G, normal:MEAN,SD or list:FILE";

Made refused(std::string_view text, const std::string& why) {
  return {std::nullopt, "radii '" + std::string(text) + "': " + why};
}

Made parse_lognormal(std::string_view text, std::string_view args) {
  const std::optional<double> sigma = decimal(args);
  if (!sigma) return refused(text, "sigma_g '" + std::string(args) + "' is not a number");
  Made m = Distribution::lognormal(*sigma);
  if (!m.distribution) m.error = "radii '" + std::string(text) + "': " + m.error;
  return m;
}

Made parse_normal(std::string_view text, std::string_view args) {
  // Only the first comma splits: "1,0.2,3" leaves "0.2,3" as the deviation, which decimal then
  // refuses.
  const std::size_t comma = args.find(',');
  if (comma == std::string_view::npos) return refused(text, "normal takes MEAN,SD");
  const std::string_view mean_text = args.substr(0, comma), sd_text = args.substr(comma + 1);
  const std::optional<double> mean = decimal(mean_text), sd = decimal(sd_text);
  if (!mean) return refused(text, "the mean '" + std::string(mean_text) + "' is not a number");
  if (!sd) {
    return refused(text, "the standard deviation '" + std::string(sd_text) + "' is not a number");
  }
  Made m = Distribution::normal(*mean, *sd);
  if (!m.distribution) m.error = "radii '" + std::string(text) + "': " + m.error;
  return m;
}

}  // namespace

Made parse_distribution(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without a colon, kind is the whole text, and even a bare "lognormal" falls through to the
  // final refusal.
  const std::string_view kind = text.substr(0, colon);
  const std::string_view args =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  if (colon != std::string_view::npos) {
    if (kind == "lognormal") return parse_lognormal(text, args);
    if (kind == "normal") return parse_normal(text, args);
    if (kind == "list") {
      if (args.empty()) return refused(text, "list takes the name of a file");
      return read_list_file(std::string(args));
    }
  }
  return refused(text, "a distribution of radii is " + std::string(forms));
}

Made read_list_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {std::nullopt, "radii file " + path + ": cannot be read (" + std::strerror(errno) + ")"};
  }
  std::ostringstream bytes;
  // An empty file sets the fail bit of bytes, not of in, so it passes the next test and parse_list
  // reports that it holds no radius.
  bytes << in.rdbuf();
  if (in.bad()) return {std::nullopt, "radii file " + path + ": cannot be read"};
  return parse_list(bytes.str(), path);
}

Made parse_list(std::string_view text, const std::string& source) {
  std::vector<double> values;
  std::size_t line = 1;
  std::size_t at = 0;
  // '#' ends a token too, so "1.5#note" still gives 1.5.
  const auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '#';
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n') ++line;
    if (c == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
      // The newline is left unread, so that the next pass counts it and line stays right after a
      // comment.
      continue;
    }
    if (separator(c)) {
      // Separators are skipped one at a time, so "1,,2" gives two radii and no empty token.
      ++at;
      continue;
    }
    // The character at this position is not a separator, so the token has at least one character
    // and the loop moves on.
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    const std::string_view token = text.substr(at, end - at);
    const std::optional<double> v = decimal(token);
    const std::string where = "radii file " + source + ", line " + std::to_string(line);
    if (!v) return {std::nullopt, where + ": '" + std::string(token) + "' is not a number"};
    // Distribution::list tests this as well, but knows only the position in the list; testing here
    // lets the message give the line.
    if (!(*v > 0.0)) {
      return {std::nullopt, where + ": radius " + std::string(token) + " is not positive"};
    }
    values.push_back(*v);
    at = end;
  }
  if (values.empty()) return {std::nullopt, "radii file " + source + ": holds no radius"};
  return Distribution::list(std::move(values), source);
}

}  // namespace aggregate::detail::radii
