/*
 * Formats points as coordinate text and writes it to files, in two forms: fixed-field records for
 * points alone, and a count, a comment line and one free-width line per sphere for points with
 * radii. Both writers check their input first, then build the whole text in memory and hand it to
 * write_whole_file, so refused input never reaches the file. The text functions do not check, so a
 * caller that needs well-formed text runs the matching check before them. The Point and PointD
 * overloads share templates, and no state is kept between calls.
 */
#include "api/coordinate_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "files/file_replacement.h"
#include "text/text_formats.h"

namespace aggregate::detail {

// e is an errno value. The words of std::strerror are copied into the message at once, because a
// later call may overwrite its buffer.
aggregate::Error failure(const std::string& path, int e) {
  return aggregate::Error{aggregate::Errc::io, path + ": " + std::strerror(e)};
}

namespace {

template <class P>
std::optional<Unprintable> first_unprintable_of(std::span<const P> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const auto v : {points[i].x, points[i].y, points[i].z}) {
      // The scan stops at the first coordinate that does not fit, so the index is the lowest one.
      // Six decimals and the point leave 7 of the 14 characters for the sign and whole part:
      // 1234567 has room, -1234567 has not.
      if (!fixed_field_holds(v, 14, 6)) return Unprintable{i, std::isfinite(v)};
    }
  }
  return std::nullopt;
}

template <class P>
std::string records(std::span<const P> points) {
  std::string text;
  // Room for 62 characters a record, so 1000 points reserve 62000 at once. It is only a
  // reservation: longer text still grows the string.
  text.reserve(points.size() * 62);
  // One line buffer serves every record, so its view must be appended to text before the next
  // record is formatted.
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
  // c_str() is read only up to the first NUL, so a path of "a", NUL, "b" would write the file "a".
  // Such a path names no file and is refused as ENOENT.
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

// The index counts from 0 and the message from 1, so index 0 is record 1. An infinite coordinate
// has finite false and is reported as not a number, like a NaN.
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

namespace {

// The shortest decimal that reads back as v ("0" for -0).
std::string shortest_decimal(double v) {
  char buf[64];
  // The shortest form of a double takes at most 24 characters, as -2.2250738585072014e-308 does,
  // so the buffer cannot run out and r.ec is not looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  return s == "-0" ? "0" : s;
}

// A value of the comment line in double quotes: control characters become
// blanks, quotes and backslashes are escaped.
std::string quoted(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    // Without the cast a byte from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed, and would become a blank. Blanking the line feed keeps the comment on one line.
    s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  }
  return s + "\"";
}

}  // namespace

aggregate::Error sized_problem(std::span<const aggregate::PointD> centres,
                               std::span<const double> radii) {
  // The sizes are compared first because the loop reads radii at the indices of centres. Two empty
  // spans pass.
  if (centres.size() != radii.size())
    return aggregate::Error{aggregate::Errc::npart,
                            "npart = " + std::to_string(centres.size()) + ": " +
                                std::to_string(radii.size()) + " radii for as many centres"};
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const aggregate::PointD& p = centres[i];
    // Only finiteness counts here: the sized form has no field width, so no finite coordinate is
    // too large. The centre is tested before the radius of the same record.
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
      return aggregate::Error{aggregate::Errc::coordinate,
                              "Coordinate that is not a number in record " + std::to_string(i + 1)};
    if (!(std::isfinite(radii[i]) && radii[i] > 0.0))
      return aggregate::Error{aggregate::Errc::coordinate,
                              "Radius that is not a positive number in record " +
                                  std::to_string(i + 1)};
  }
  return {};
}

std::string sized_file_text(std::span<const aggregate::PointD> centres,
                            std::span<const double> radii, const aggregate::Radii& distribution,
                            double radius_unit) {
  // The count is that of the centres, while the loop ends at the shorter span. The two agree when
  // the spans are equally long, which sized_problem requires.
  std::string text = std::to_string(centres.size()) + "\n";
  // Centres and radii are written as passed, not multiplied by radius_unit. The factor is recorded
  // as a_g, so a reader can scale the lengths.
  text += "Properties=species:S:1:pos:R:3:radius:R:1 pbc=\"F F F\" monomer_radius=1 radii=" +
          quoted(aggregate::radii_name(distribution)) + " a_g=" + shortest_decimal(radius_unit) +
          "\n";
  text.reserve(text.size() + centres.size() * 80);
  for (std::size_t i = 0; i < centres.size() && i < radii.size(); ++i) {
    const aggregate::PointD& p = centres[i];
    text += "X " + shortest_decimal(p.x) + " " + shortest_decimal(p.y) + " " +
            shortest_decimal(p.z) + " " + shortest_decimal(radii[i]) + "\n";
  }
  return text;
}

}  // namespace aggregate::detail

namespace aggregate {

namespace {

template <class P>
Error check_points(std::span<const P> points) {
  // The same search and words as the refusal of write_coordinate_file, without the path in front.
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

Error check_sized_coordinates(std::span<const PointD> centres, std::span<const double> radii) {
  return detail::sized_problem(centres, radii);
}

std::string sized_coordinate_text(std::span<const PointD> centres, std::span<const double> radii,
                                  const Radii& distribution, double radius_unit) {
  return detail::sized_file_text(centres, radii, distribution, radius_unit);
}

Error write_sized_coordinates(const std::string& path, std::span<const PointD> centres,
                              std::span<const double> radii, const Radii& distribution,
                              double radius_unit) {
  // sized_problem does not know the path, so it is put in front of the message here.
  if (Error e = detail::sized_problem(centres, radii)) {
    e.message = path + ": " + e.message;
    return e;
  }
  // As in write_records, a NUL would cut the path short at c_str().
  if (path.find('\0') != std::string::npos) return detail::failure(path, ENOENT);
  const detail::WriteFailure f = detail::write_whole_file(
      path.c_str(), detail::sized_file_text(centres, radii, distribution, radius_unit));
  return f ? detail::failure(path, f.error) : Error{};
}

}  // namespace aggregate
