#pragma once

// The two files of a run. Both are connected the same way: opened for
// reading and writing, created empty when missing, never truncated on
// opening; when the file allows no more, read-only and then write-only.

#include <cstdint>
#include <string_view>

#include "io/source_location.h"
#include "text/text_formats.h"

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
// The first record written replaces all the file held: the file is cut
// right after it. Failures stop the run with the system's text on unit 1.
void output_open(std::string_view name, SourceLocation where = SourceLocation::current());
void output_write(const TextLine& record, SourceLocation where = SourceLocation::current());
void output_close(SourceLocation where = SourceLocation::current());
