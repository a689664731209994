#include "api/coordinate_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "files/file_replacement.h"
#include "text/text_formats.h"

namespace aggregate::detail {

namespace {

aggregate::Error failure(const std::string& path, int e) {
  return aggregate::Error{aggregate::Errc::io, path + ": " + std::strerror(e)};
}

template <class P>
std::optional<Unprintable> first_unprintable_of(std::span<const P> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const auto v : {points[i].x, points[i].y, points[i].z}) {
      if (!fixed_field_holds(v, 14, 6)) return Unprintable{i, std::isfinite(v)};
    }
  }
  return std::nullopt;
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

// Writes the records of points to path as write_coordinate_file describes.
template <class P>
aggregate::Error write_records(const std::string& path, std::span<const P> points) {
  if (const auto u = first_unprintable(points))
    return aggregate::Error{aggregate::Errc::coordinate, path + ": " + unprintable_message(*u)};
  if (path.find('\0') != std::string::npos) return failure(path, ENOENT);
  const WriteFailure f = write_whole_file(path.c_str(), records(points));
  return f ? failure(path, f.error) : aggregate::Error{};
}

}  // namespace

std::optional<Unprintable> first_unprintable(std::span<const aggregate::Point> points) {
  return first_unprintable_of(points);
}
std::optional<Unprintable> first_unprintable(std::span<const aggregate::PointD> points) {
  return first_unprintable_of(points);
}

std::string unprintable_message(const Unprintable& u) {
  return std::string(u.finite ? "Coordinate too large for its field in record "
                              : "Coordinate that is not a number in record ") +
         std::to_string(u.index + 1);
}

std::string coordinate_file_text(std::span<const aggregate::Point> points) {
  return records(points);
}
std::string coordinate_file_text(std::span<const aggregate::PointD> points) {
  return records(points);
}

aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::Point> points) {
  return write_records(path, points);
}
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::PointD> points) {
  return write_records(path, points);
}

}  // namespace aggregate::detail

namespace aggregate {

namespace {

template <class P>
Error check_points(std::span<const P> points) {
  const auto u = detail::first_unprintable(points);
  return u ? Error{Errc::coordinate, detail::unprintable_message(*u)} : Error{};
}

}  // namespace

Error check_coordinates(std::span<const Point> points) { return check_points(points); }
Error check_coordinates(std::span<const PointD> points) { return check_points(points); }

std::string coordinate_text(std::span<const Point> points) {
  return detail::coordinate_file_text(points);
}
std::string coordinate_text(std::span<const PointD> points) {
  return detail::coordinate_file_text(points);
}

Error write_coordinates(const std::string& path, std::span<const Point> points) {
  return detail::write_coordinate_file(path, points);
}
Error write_coordinates(const std::string& path, std::span<const PointD> points) {
  return detail::write_coordinate_file(path, points);
}

}  // namespace aggregate
