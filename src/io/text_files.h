#pragma once

// The two files of a run. Both are connected the same way: opened for
// reading and writing, created empty when missing, never truncated on
// opening; when the file allows no more, read-only and then write-only.

#include <cstdint>
#include <string_view>

#include "io/source_location.h"
#include "text/text_formats.h"

namespace aggregate::detail {

// Opens the file or stops the run with the failure's message on the unit.
// Returns the descriptor and records how it was opened. `use` tells what
// the run does with the file; it matters only for a named pipe, which is
// opened for that direction alone.
struct OpenedFile {
  int fd = -1;
  bool readable = false;
  bool writable = false;
};
enum class FileUse { reading, writing };
OpenedFile open_text_file(int unit, std::string_view name, FileUse use,
                          SourceLocation where = SourceLocation::current());

// Closes the file; a failure stops the run with the system's text.
void close_text_file(int unit, std::string_view name, int fd,
                     SourceLocation where = SourceLocation::current());

// The coordinate file, written record after record through a fixed buffer.
//
// When records follow and the output is a regular file with one name (or
// does not exist yet) in a folder that can be written, the records go to a
// temporary file there that takes the output's name, with the old file's
// permission bits, only after the last record and the close have
// succeeded: any failure, or a run that stops before, leaves the old file
// as it was (or no file where there was none). Elsewhere (a device, a named
// pipe, a folder that cannot be written) the output is written in place:
// the first record written replaces all the file held, and on a failure the
// records already written stay. An output that can only be read stops the
// run at the open, before anything is built, when records follow.
//
// Failures stop the run with their message on unit 1. With no records to
// follow the output is connected as the settings file is: a new file is
// created empty and an old one keeps what it holds.
void output_open(std::string_view name, bool records_follow,
                 SourceLocation where = SourceLocation::current());
void output_write(const TextLine& record, SourceLocation where = SourceLocation::current());
void output_close(SourceLocation where = SourceLocation::current());

}  // namespace aggregate::detail
