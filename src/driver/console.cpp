#include "driver/console.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "driver/run_errors.h"

namespace {

constexpr std::string_view stdout_name = "stdout";
constexpr std::string_view stdin_name = "stdin";

struct OutBuffer {
  std::array<char, 1 << 16> c{};
  std::size_t n = 0;
  int to_terminal = -1;  // unknown until the first line
};
OutBuffer out;

struct InBuffer {
  std::array<char, 4096> c{};
  std::size_t pos = 0;
  std::size_t len = 0;
};
InBuffer in;

// Writes the whole buffer; returns 0 or the errno of the failed write.
int drain() {
  std::size_t done = 0;
  while (done < out.n) {
    const ssize_t k = ::write(STDOUT_FILENO, out.c.data() + done, out.n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      out.n = 0;
      return e;
    }
    done += static_cast<std::size_t>(k);
  }
  out.n = 0;
  return 0;
}

}  // namespace

void console_flush(std::source_location where) {
  if (const int e = drain(); e != 0) stop_run(unit_stdout, stdout_name, std::strerror(e), where);
}

void console_flush_quietly() { (void)drain(); }

void console_write(const TextLine& line, std::source_location where) {
  const std::string_view text = line.view();
  if (out.n + text.size() > out.c.size()) console_flush(where);
  std::memcpy(out.c.data() + out.n, text.data(), text.size());
  out.n += text.size();
  if (out.to_terminal < 0) out.to_terminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
  if (out.to_terminal == 1) console_flush(where);
}

void console_pause(std::source_location where) {
  console_flush(where);
  for (;;) {
    if (in.pos == in.len) {
      const ssize_t k = ::read(STDIN_FILENO, in.c.data(), in.c.size());
      if (k < 0) {
        if (errno == EINTR) continue;
        stop_run(unit_stdin, stdin_name, std::strerror(errno), where);
      }
      // A line that ends at the end of input without a line end counts as
      // end of file, like no line at all.
      if (k == 0) stop_run(unit_stdin, stdin_name, "End of file", where);
      in.pos = 0;
      in.len = static_cast<std::size_t>(k);
    }
    if (in.c[in.pos++] == '\n') return;
  }
}
