#pragma once

// The threads the console program builds on, from the environment variable
// AGGREGATE_THREADS: unset or blank, all the cores free to the process
// (its CPUs within its control groups' quota); a whole
// number from 1 to max_threads (blanks around it allowed), that many. Any
// other value (0, a negative or fractional number, text, a number too
// large) leaves all the cores and a warning for standard error. The choice
// changes how fast the aggregate is built, never a byte of the run.

#include <cstdint>
#include <string>

namespace aggregate::detail {

inline constexpr std::int32_t max_threads = 1024;

struct ThreadSetting {
  std::int32_t threads = 1;
  std::string warning;  // one line, ended by a line feed; empty when the value was usable
};

// value: the variable's value, nullptr when unset; cores: the cores free
// to the process (0 when unknown: one core).
ThreadSetting thread_setting(const char* value, unsigned cores);

// The threads of the console program's build, from its environment and the
// machine; a value that cannot be used is named on standard error.
std::int32_t console_threads();

}  // namespace aggregate::detail
