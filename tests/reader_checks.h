#pragma once

// What any byte sequence read as a settings file must give: the three read
// steps, in the run's order, each end either with their values or with one
// of the reader's failure messages, spelled exactly and with an item number
// that fits the step; the title is the first line's first 60 bytes. Shared
// by the reader's fuzz target and by the replay of its corpus in the tests.

#include <cstddef>
#include <span>
#include <string>

namespace aggregate::detail {

namespace reader_checks {

// Reads the bytes from memory and gives an empty text when every step
// behaves, or a description of the first fault.
std::string fault_of(std::span<const unsigned char> file);

}  // namespace reader_checks

}  // namespace aggregate::detail
