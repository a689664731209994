#include "io/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "files/descriptors.h"
#include "io/run_errors.h"

namespace aggregate::detail {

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
  const int e = write_all(STDOUT_FILENO, {out.c.data(), out.n});
  out.n = 0;
  return e;
}

}  // namespace

void hold_standard_streams() {
  // A stream that is not open is held by /dev/null opened the wrong way
  // round: the run's first use of it fails with "Bad file descriptor" as
  // on a closed stream, and the files opened later cannot take its number.
  // (Without this, input_.dat opened as descriptor 1 would receive the
  // console echo.)
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int flags = (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
    int held = -1;
    do {
      held = ::open("/dev/null", flags);
    } while (held < 0 && errno == EINTR);
    // The lowest free number is taken, which is fd itself; if /dev/null is
    // missing the stream stays closed and keeps failing as a closed one.
    if (held >= 0 && held != fd) ::close(held);
  }
}

void console_flush(SourceLocation where) {
  if (const int e = drain(); e != 0) stop_run(unit_stdout, stdout_name, std::strerror(e), where);
}

void console_flush_quietly() { (void)drain(); }

void console_write(const TextLine& line, SourceLocation where) {
  // What is buffered reaches standard output also when the run stops.
  if (out.to_terminal < 0) on_stop(console_flush_quietly);
  const std::string_view text = line.view();
  if (out.n + text.size() > out.c.size()) console_flush(where);
  std::memcpy(out.c.data() + out.n, text.data(), text.size());
  out.n += text.size();
  if (out.to_terminal < 0) out.to_terminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
  if (out.to_terminal == 1) console_flush(where);
}

void console_pause(SourceLocation where) {
  console_flush(where);
  for (;;) {
    if (in.pos == in.len) {
      const ssize_t k = ::read(STDIN_FILENO, in.c.data(), in.c.size());
      if (k < 0) {
        if (errno == EINTR) continue;
        // A stream left non-blocking by whoever shares it is waited on.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(STDIN_FILENO, POLLIN)) {
          continue;
        }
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

}  // namespace aggregate::detail
