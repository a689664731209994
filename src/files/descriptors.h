#pragma once

// Writing and opening through file descriptors, the same way everywhere:
// the console's output, the messages of a failed run, the coordinate files
// of the console program and of the library.

#include <poll.h>
#include <sys/types.h>

#include <string_view>

namespace aggregate::detail {

// Waits until fd can take (POLLOUT) or give (POLLIN) bytes again. A stream
// that whoever shares it left non-blocking is not failing; only a failing
// wait returns false.
bool wait_until_ready(int fd, short events);

// Writes all of s to fd: interrupted writes are retried, a non-blocking
// stream is waited on. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view s);

// open(2) retried while interrupted, never inherited by another program.
int open_retrying(const char* path, int flags, mode_t mode = 0666);

}  // namespace aggregate::detail
