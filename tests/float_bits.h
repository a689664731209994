#pragma once

// The bit pattern of a float in hexadecimal, for messages of tests that
// sweep many floats.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace aggregate::detail {

inline std::string hex_bits(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<std::uint32_t>(v));
  return buf;
}

inline std::string hex_bits(double v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buf;
}

}  // namespace aggregate::detail
