#pragma once

// The console: standard output (unit 6) written through a fixed buffer, and
// standard input (unit 5) read a line at a time at the pauses. A failure of
// either stops the run with its message.

#include "io/source_location.h"
#include "text/text_formats.h"

namespace aggregate::detail {

// Makes sure standard input, output and error each hold a descriptor before
// any file is opened, so that no file of the run takes the number of a
// stream the program was started without. A stream that was not open stays
// failing: reading or writing it gives "Bad file descriptor".
void hold_standard_streams();

// Appends one laid-out line to standard output. Lines reach a terminal at
// once; into a pipe or file they are written a buffer at a time.
void console_write(const TextLine& line,
                   SourceLocation where = SourceLocation::current());

// Writes out everything buffered for standard output.
void console_flush(SourceLocation where = SourceLocation::current());

// Writes out what is buffered and ignores any failure; used on the way to a
// fatal stop, whose own message goes to standard error.
void console_flush_quietly();

// Waits for the Enter key: flushes standard output, then reads one line of
// standard input and discards it. End of input, or a last line without a
// line end, stops the run with "End of file" on unit 5.
void console_pause(SourceLocation where = SourceLocation::current());

}  // namespace aggregate::detail
