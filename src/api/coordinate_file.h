#pragma once

// The coordinate file of an aggregate, as the console program writes it,
// for the library's callers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "aggregate/aggregate.h"

namespace aggregate::detail {

// The first point (0-based) with a coordinate that its (14, 6) field cannot
// write as a number, and whether that coordinate is finite (too large) or
// not a number at all.
struct Unprintable {
  std::size_t index = 0;
  bool finite = false;
};
std::optional<Unprintable> first_unprintable(std::span<const aggregate::Point> points);
std::optional<Unprintable> first_unprintable(std::span<const aggregate::PointD> points);

// The console program's message for it: "Coordinate that is not a number
// in record R" or "Coordinate too large for its field in record R".
std::string unprintable_message(const Unprintable& u);

// One coordinate record per point, in order.
std::string coordinate_file_text(std::span<const aggregate::Point> points);
std::string coordinate_file_text(std::span<const aggregate::PointD> points);

// Writes that text to path: into a new file in the same folder, synced,
// then renamed over path (files/file_replacement), so that path holds either
// its old contents or the whole new file. A symbolic link is followed and its
// target replaced; an existing file keeps its permission bits, owner and
// group; a device, a named pipe or a file with further names is written in
// place. Points that first_unprintable finds are refused, nothing written.
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::Point> points);
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::PointD> points);

// The library's error of a file that cannot be written (Errc::io).
aggregate::Error failure(const std::string& path, int e);

// Why centres and radii cannot be written as a sized file (none when they
// can), and the file's text (aggregate::sized_coordinate_text).
aggregate::Error sized_problem(std::span<const aggregate::PointD> centres,
                               std::span<const double> radii);
std::string sized_file_text(std::span<const aggregate::PointD> centres,
                            std::span<const double> radii, const aggregate::Radii& distribution,
                            double radius_unit);

}  // namespace aggregate::detail
