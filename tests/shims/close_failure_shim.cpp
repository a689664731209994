// Preloaded into a run of the program by the end-to-end tests: the close of
// the file named by AGGREGATE_FAIL_CLOSE fails with EIO, the way a network
// file system or a failing disk reports at the last moment that data did
// not reach the file. The descriptor is released all the same, as the
// system does when a close fails.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using close_function = int (*)(int);

close_function next_close() {
  static close_function next = reinterpret_cast<close_function>(::dlsym(RTLD_NEXT, "close"));
  return next;
}

// Whether fd is connected to the named file (same device and inode).
bool is_target(int fd) {
  const char* path = std::getenv("AGGREGATE_FAIL_CLOSE");
  if (path == nullptr) return false;
  struct stat target {};
  struct stat open_file {};
  if (::stat(path, &target) != 0 || ::fstat(fd, &open_file) != 0) return false;
  return target.st_dev == open_file.st_dev && target.st_ino == open_file.st_ino;
}

}  // namespace

extern "C" int close(int fd) {
  const bool fail = is_target(fd);
  const int r = next_close()(fd);
  if (fail && r == 0) {
    errno = EIO;
    return -1;
  }
  return r;
}
