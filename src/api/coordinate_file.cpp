#include "api/coordinate_file.h"

#include <cerrno>
#include <cstring>

#include "files/file_replacement.h"
#include "text/text_formats.h"

namespace aggregate::detail {

namespace {

aggregate::Error failure(const std::string& path, int e) {
  return aggregate::Error{aggregate::Errc::io, path + ": " + std::strerror(e)};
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
  if (path.find('\0') != std::string::npos) return failure(path, ENOENT);
  const WriteFailure f = write_whole_file(path.c_str(), text);
  return f ? failure(path, f.error) : aggregate::Error{};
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
  return write_text_file(path, records(points));
}
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::PointD> points) {
  return write_text_file(path, records(points));
}

}  // namespace aggregate::detail
