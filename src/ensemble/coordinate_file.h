#pragma once

// Coordinate files as the tool reads and writes them.
//
// Two layouts are read, told apart by content:
// - the console program's: one 60-character record per monomer, columns
//   1-4 a constant, 5-18, 19-32 and 33-46 the x, y and z of the centre in
//   (14, 6) fixed-point fields, 47-53 and 54-60 two constants; line ends
//   CR LF or LF. The fields are cut by column, so a value that fills its 14
//   columns may touch its neighbour. A field of asterisks (a value the
//   layout cannot show) and NaN read as NaN, +-Infinity as infinities; the
//   quality record then says the aggregate is not finite.
// - extended XYZ: a count line, a comment line (whose Properties=...
//   key, when present, says which columns hold pos), then one line per
//   monomer. The first frame only; anything but blank lines after it is
//   refused.
// Each coordinate is parsed to the nearest double.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::ensemble {

struct FileError {
  std::string file;
  std::int64_t line = 0;  // 0: the whole file
  std::string message;
};

// "FILE:LINE: message", or "FILE: message" for the whole file.
std::string describe(const FileError& err);

// Returns false and fills err on a missing, unreadable, empty, truncated or
// malformed file; out is then left empty.
bool read_coordinates(const std::string& path, std::vector<analysis::Vec3>& out, FileError& err);

// The same for text already in memory; `name` is used in messages.
bool parse_coordinates(std::string_view text, const std::string& name,
                       std::vector<analysis::Vec3>& out, FileError& err);

// Reads the file at path into text: the whole of it or, with `enough`,
// only until enough(text) holds after a piece has been read. Returns false
// and fills err (naming path and the reason) when it cannot be opened or
// read, or is a directory.
bool read_file(const std::string& path, std::string& text, FileError& err,
               const std::function<bool(std::string_view)>& enough = {});

// Writes a file in one piece (files/file_replacement): the bytes go to a
// new temporary file in the same folder, which takes the name path once
// complete, so that a reader never sees a partial file under path,
// whenever the writing process stops. A symbolic link is followed; an
// existing file keeps its permission bits, owner and group; a device, a
// named pipe or a file with further names is written in place. With
// `durable` the file and its folder are also flushed to the disk, so that
// the file survives a power loss; without, a crash of the whole machine
// may leave it short (callers that go without check what they find). On
// failure path is untouched, no temporary file is left, and err names path
// and the system's reason.
bool write_file_atomically(const std::string& path, std::string_view bytes, FileError& err,
                           bool durable = true);

}  // namespace aggregate::detail::ensemble
