#include "api/coordinate_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/descriptors.h"
#include "text/text_formats.h"

namespace {

namespace fs = std::filesystem;

aggregate::Error failure(const std::string& path, int e) {
  return aggregate::Error{aggregate::Errc::io, path + ": " + std::strerror(e)};
}

// A name for the new file beside the target, not used by anyone yet: the
// process, a count of this process's files and the target's name.
std::string temporary_name(const fs::path& target) {
  static std::atomic<unsigned long> made{0};
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (dir / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                 std::to_string(made.fetch_add(1)) + ".tmp"))
      .string();
}

// Writes text to a file that exists and is not a regular file.
aggregate::Error write_in_place(const std::string& path, const std::string& text) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC, 0666);
  if (fd < 0) return failure(path, errno);
  int e = write_all(fd, text);
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  return e == 0 ? aggregate::Error{} : failure(path, e);
}

}  // namespace

std::string coordinate_file_text(std::span<const aggregate::Point> points) {
  std::string text;
  text.reserve(points.size() * 62);
  TextLine line;
  for (const aggregate::Point& p : points) {
    coordinate_record(line, p.x, p.y, p.z);
    text.append(line.view());
  }
  return text;
}

aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::Point> points) {
  if (path.empty() || path.find('\0') != std::string::npos) return failure(path, ENOENT);
  const std::string text = coordinate_file_text(points);

  // The file that is replaced: a link's target, wherever it points.
  fs::path target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    target = fs::weakly_canonical(target, ec);
    if (ec) return failure(path, ec.value());
  }

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return failure(path, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(path, text);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = temporary_name(target);
    fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return failure(path, errno);
  }
  if (fd < 0) return failure(path, EEXIST);

  int e = 0;
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) e = errno;
  if (e == 0) e = write_all(fd, text);
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return failure(path, e);
  }
  return {};
}
