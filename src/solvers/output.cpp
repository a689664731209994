/*
 * Buffers bytes and sends them either to a replacement file or straight into the existing target,
 * a choice made once in the constructor. A negative in_place_fd_ means the replacement is in use,
 * and open_ tells the destructor whether something is left to release. Writes gather in pending_
 * until it holds 1 MiB, and commit() must be the last call.
 */
#include "solvers/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "files/descriptors.h"

namespace aggregate::detail::solvers {

namespace {

constexpr std::size_t flush_at = std::size_t{1} << 20;

}  // namespace

StreamedFile::StreamedFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) fail("cannot be replaced: ", ENOENT);
  std::array<char, PATH_MAX> target{};
  if (!follow_links(path_.c_str(), target)) fail("cannot be replaced: ", ELOOP);
  struct stat old {};
  const bool exists = ::stat(target.data(), &old) == 0;
  if (!exists && errno != ENOENT) fail("cannot be replaced: ", errno);
  if (exists && S_ISDIR(old.st_mode)) fail("cannot be replaced: ", EISDIR);
  // Replacing the name would turn a device or pipe into a plain file and cut a file with several
  // hard links off from its other names.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1)) {
    in_place_fd_ = open_retrying(target.data(), O_WRONLY | O_TRUNC);
    if (in_place_fd_ < 0) fail("cannot write: ", errno);
  } else if (const int e = replacement_begin(replacement_, target.data(), exists ? &old : nullptr); e != 0) {
    fail("cannot create a file beside it: ", e);
  }
  open_ = true;
}

StreamedFile::~StreamedFile() {
  if (!open_) return;
  if (in_place_fd_ >= 0)
    ::close(in_place_fd_);
  else
    replacement_abandon(replacement_);
}

void StreamedFile::fail(const char* what, int error) {
  throw std::runtime_error(path_ + ": " + what + std::strerror(error));
}

void StreamedFile::flush() {
  const int fd = in_place_fd_ >= 0 ? in_place_fd_ : replacement_.fd;
  if (const int e = write_all(fd, pending_); e != 0) fail("cannot write: ", e);
  pending_.clear();
}

void StreamedFile::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= flush_at) flush();
}

void StreamedFile::commit() {
  flush();
  // After the flush, so that a failed flush leaves the destructor to clean up; before the close,
  // so that the destructor cannot close the descriptor a second time.
  open_ = false;
  if (in_place_fd_ >= 0) {
    const int e = ::close(in_place_fd_) == 0 ? 0 : errno;
    in_place_fd_ = -1;
    if (e != 0) fail("cannot write: ", e);
    return;
  }
  if (const int e = replacement_commit(replacement_); e != 0) fail("cannot put the finished file in place: ", e);
}

}  // namespace aggregate::detail::solvers
