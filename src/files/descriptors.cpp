/*
 * Wraps poll, write and open in loops that start again after a signal; write_all uses
 * wait_until_ready when the descriptor would block, then goes on with the bytes left.
 */
#include "files/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace aggregate::detail {

bool wait_until_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    // The timeout of -1 waits without limit.
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

int write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t k = ::write(fd, s.data(), s.size());
    if (k > 0) {
      // A write may take only part of the bytes, so the rest goes round again.
      s.remove_prefix(static_cast<std::size_t>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_ready(fd, POLLOUT)) {
      continue;
    }
    return k < 0 ? errno : EIO;  // a write of nothing would never end
  }
  return 0;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace aggregate::detail
