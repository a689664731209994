#pragma once

// The coordinate file of an aggregate, as the console program writes it,
// for the library's callers.

#include <span>
#include <string>

#include "aggregate/aggregate.h"

namespace aggregate::detail {

// One coordinate record per point, in order.
std::string coordinate_file_text(std::span<const aggregate::Point> points);
std::string coordinate_file_text(std::span<const aggregate::PointD> points);

// Writes that text to path: into a new file in the same folder, synced,
// then renamed over path (files/file_replacement), so that path holds either
// its old contents or the whole new file. A symbolic link is followed and its
// target replaced; an existing file keeps its permission bits, owner and
// group; a device, a named pipe or a file with further names is written in
// place.
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::Point> points);
aggregate::Error write_coordinate_file(const std::string& path,
                                       std::span<const aggregate::PointD> points);

}  // namespace aggregate::detail
