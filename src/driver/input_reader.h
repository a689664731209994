#pragma once

// Reader of the run's settings file: the title, the six values in free
// format and the output file name, each read starting on a fresh line.
// The reader streams its bytes through a small fixed buffer, so a line of
// any length costs no memory beyond it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace aggregate::detail {

struct RunParameters {
  std::array<char, 60> aaaa;   // title, blank-padded
  std::int32_t npart = 0;
  std::int32_t nsamp = 0;
  float rk = 0.0f;
  float df = 0.0f;
  std::int32_t iccmod = 0;
  std::int32_t iseed = 0;
  std::array<char, 20> f_out;  // output file name, blank-padded

  RunParameters() { aaaa.fill(' '); f_out.fill(' '); }
};

// Where the reader's bytes come from: an open file descriptor (read through
// the buffer) or a block of memory (tests and the fuzz target).
struct ByteSource {
  int fd = -1;
  std::span<const unsigned char> memory{};
  std::array<unsigned char, 4096> buf{};
  std::size_t pos = 0;
  std::size_t len = 0;
  bool at_end = false;
  int read_errno = 0;  // set when the descriptor fails to read
};

ByteSource source_from_fd(int fd);
ByteSource source_from_memory(std::span<const unsigned char> bytes);

// Outcome of one read step: ok, or the message text of the failure
// (for example "Bad integer for item 2 in list input" or "End of file").
struct ReadResult {
  bool ok = true;
  std::array<char, 128> text{};
  int len = 0;
  std::string_view message() const { return {text.data(), static_cast<std::size_t>(len)}; }
};

ReadResult read_title(ByteSource& in, RunParameters& p);
ReadResult read_values(ByteSource& in, RunParameters& p);
ReadResult read_name(ByteSource& in, RunParameters& p);

}  // namespace aggregate::detail
