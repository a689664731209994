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
//   refused. The comment line's monomer_radius=R and a radius column
//   (Properties=...:radius:R:1) give the file's unit of length: centres
//   and radii are in a unit of which a monomer radius is R (what
//   `aggtool export --radius R` writes).
// Each coordinate is parsed to the nearest double.
//
// Bounds: only regular files are read (a directory, a device such as
// /dev/zero or a named pipe is refused at once), of at most
// max_coordinate_file_bytes, at most max_records monomers and
// max_line_bytes a line; a coordinate beyond max_coordinate monomer radii
// (finite, but more than any aggregate spans) is refused as not usable,
// so that every computation on what is read ends.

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

inline constexpr std::int64_t max_records = 1000000;
inline constexpr std::int64_t max_line_bytes = 4096;
inline constexpr std::int64_t max_coordinate_file_bytes = std::int64_t{256} << 20;
inline constexpr double max_coordinate = 1e9;  // monomer radii
// Pairs of monomers within 3 monomer radii of each other (the reach of the
// widest contact tolerance) that the quality record may have to look at,
// per monomer: an aggregate of touching spheres has a dozen; a file of
// thousands of monomers in one spot would take the record hours.
inline constexpr std::int64_t max_close_pairs_per_monomer = 1000;

// What a coordinate file holds, as written.
struct CoordinateData {
  std::vector<analysis::Vec3> centres;  // in the file's unit of length
  // The radius of each monomer in that unit, from a radius column; empty
  // when the file has none (every monomer then has monomer_radius).
  std::vector<double> radii;
  std::vector<std::int64_t> lines;  // the line of each monomer, for messages
  double monomer_radius = 1;        // the unit's monomer radius: monomer_radius= or the radii's
  bool radius_given = false;        // monomer_radius= or a radius column was there
};

// Reads a coordinate file as written. Returns false and fills err on a
// missing, unreadable, empty, truncated, malformed or unbounded file.
bool read_coordinate_data(const std::string& path, CoordinateData& out, FileError& err);
bool parse_coordinate_data(std::string_view text, const std::string& name, CoordinateData& out,
                           FileError& err);

// The centres of a file of monomers of one radius, in monomer radii (the
// file's numbers divided by its monomer radius; as they are when it is 1).
// A file whose radii differ from monomer to monomer is refused (what takes
// the radii reads it with sphere_centres below). So are
// centres beyond max_coordinate and centres crowded beyond
// max_close_pairs_per_monomer (crowding_problem).
bool equal_sphere_centres(const CoordinateData& data, const std::string& name,
                          std::vector<analysis::Vec3>& out, FileError& err);

// Whether the radius column of a file gives its monomers radii that differ.
bool radii_differ(const CoordinateData& data);

// The centres and radii of a file of monomers of any radii, in monomer
// radii (the file's numbers divided by its monomer radius: for a file of
// the tool's polydisperse layout, units of a_g). For a file whose radii do
// not differ, `radii` is left empty and the centres are those of
// equal_sphere_centres; otherwise radii holds each monomer's. The bounds
// and the crowding are refused as there.
bool sphere_centres(const CoordinateData& data, const std::string& name,
                    std::vector<analysis::Vec3>& centres, std::vector<double>& radii,
                    FileError& err);

// Why centres in monomer radii are too crowded for the record to judge in
// bounded time (a count of the pairs its cells hold, in cells of 3 monomer
// radii, above max_close_pairs_per_monomer a monomer); empty when they are
// not.
std::string crowding_problem(const std::vector<analysis::Vec3>& centres);

// Both steps: the centres in monomer radii. Returns false and fills err as
// above; out is then left empty.
bool read_coordinates(const std::string& path, std::vector<analysis::Vec3>& out, FileError& err);

// The same for text already in memory; `name` is used in messages.
bool parse_coordinates(std::string_view text, const std::string& name,
                       std::vector<analysis::Vec3>& out, FileError& err);

// Reads the regular file at path into text: the whole of it or, with
// `enough`, only until enough(text) holds after a piece has been read.
// Returns false and fills err (naming path and the reason) when it cannot
// be opened or read, is not a regular file (a directory, a device, a named
// pipe: refused without waiting for it), or holds more than max_bytes.
inline constexpr std::int64_t max_text_file_bytes = std::int64_t{1} << 30;
bool read_file(const std::string& path, std::string& text, FileError& err,
               const std::function<bool(std::string_view)>& enough = {},
               std::int64_t max_bytes = max_text_file_bytes);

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
