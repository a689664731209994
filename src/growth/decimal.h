#pragma once

// Numbers in the messages of the growth models: the shortest decimal that
// reads back as the same double ("0.37", "1e-05", "nan").

#include <charconv>
#include <string>

namespace aggregate::detail::growth {

inline std::string decimal(double x) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

}  // namespace aggregate::detail::growth
