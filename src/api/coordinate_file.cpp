#include "api/coordinate_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "files/descriptors.h"
#include "files/file_replacement.h"
#include "text/text_formats.h"

namespace {

aggregate::Error failure(const std::string& path, int e) {
  return aggregate::Error{aggregate::Errc::io, path + ": " + std::strerror(e)};
}

// Writes text to a file that exists and is not to be replaced.
aggregate::Error write_in_place(const std::string& path, const std::string& text) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return failure(path, errno);
  int e = write_all(fd, text);
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  return e == 0 ? aggregate::Error{} : failure(path, e);
}

template <class P>
std::string records(std::span<const P> points) {
  std::string text;
  text.reserve(points.size() * 62);
  TextLine line;
  for (const P& p : points) {
    coordinate_record(line, p.x, p.y, p.z);
    text.append(line.view());
  }
  return text;
}

// Writes text to path as write_coordinate_file describes.
aggregate::Error write_text_file(const std::string& path, const std::string& text) {
  // The file that is replaced: a link's target, wherever it points.
  std::array<char, PATH_MAX> target{};
  if (!follow_links(path.c_str(), target)) return failure(path, ELOOP);
  struct stat old {};
  const bool exists = ::stat(target.data(), &old) == 0;
  if (!exists && errno != ENOENT) return failure(path, errno);
  if (exists && S_ISDIR(old.st_mode)) return failure(path, EISDIR);
  // A device or a named pipe takes the records as they come; so does a
  // file with further names, which a replacement would cut off from them.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1)) return write_in_place(path, text);

  Replacement r;
  if (const int e = replacement_begin(r, target.data(), exists ? &old : nullptr); e != 0) {
    return failure(path, e);
  }
  if (const int e = write_all(r.fd, text); e != 0) {
    replacement_abandon(r);
    return failure(path, e);
  }
  if (const int e = replacement_commit(r); e != 0) return failure(path, e);
  return {};
}

}  // namespace

std::string coordinate_file_text(std::span<const aggregate::Point> points) {
  return records(points);
}
std::string coordinate_file_text(std::span<const aggregate::PointD> points) {
  return records(points);
}

aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::Point> points) {
  if (path.empty() || path.find('\0') != std::string::npos) return failure(path, ENOENT);
  return write_text_file(path, records(points));
}
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::PointD> points) {
  if (path.empty() || path.find('\0') != std::string::npos) return failure(path, ENOENT);
  return write_text_file(path, records(points));
}
