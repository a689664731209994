#pragma once

// What any byte sequence read by the ensemble's readers must give, shared
// by their fuzz targets (manifest_fuzz, coordinate_fuzz) and by the replay
// of their corpora in the tests:
// - as a manifest (src/ensemble/manifest.h): the CSV reader accepts or
//   refuses it naming the file; what it accepts is made of whole lines of
//   the file, every row with as many cells as the header has columns, and
//   the header alone read with header_only agrees with the whole read; the
//   JSON lines reader gives only whole lines of the file that are objects
//   whose integer "seed" is the seed it gives for them;
// - as a coordinate file (src/ensemble/coordinate_file.h): it is read or
//   refused naming the file and a line within it, nothing read on refusal;
//   the same from memory and from a file, the same with LF or CR LF line
//   ends; at most one centre per line; a record of the console layout read
//   field by field as the nearest doubles of its columns.
// The readers are given a file without a name in memory (memfd).

#include <string>
#include <string_view>

namespace aggregate::detail {

namespace ensemble_checks {

// An empty text when the readers behave, or a description of the first
// fault.
std::string manifest_fault(std::string_view bytes);
std::string coordinate_fault(std::string_view bytes);

}  // namespace ensemble_checks

}  // namespace aggregate::detail
