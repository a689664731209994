#pragma once

// Fatal input/output failures: the two-line message on standard error and
// exit status 2. The position line names the failing statement of this
// program's own source (the caller's source location).

#include <cstdint>
#include <string_view>

#include "io/source_location.h"

namespace aggregate::detail {

// Unit numbers of the program's text streams, as shown in the messages.
inline constexpr int unit_output = 1;
inline constexpr int unit_input = 2;
inline constexpr int unit_stdin = 5;
inline constexpr int unit_stdout = 6;

// Writes "At line L of file F (unit = U, file = 'NAME')" and the error line,
// flushes what the program had written, and ends the run with status 2.
[[noreturn]] void stop_run(int unit, std::string_view file_name, std::string_view message,
                           SourceLocation where = SourceLocation::current());

// The same without a file name: "At line L of file F (unit = U)".
[[noreturn]] void stop_run_unnamed(int unit, std::string_view message,
                                   SourceLocation where = SourceLocation::current());

// The same for a failure of no stream (the program could not get its
// memory): "At line L of file F".
[[noreturn]] void stop_run_without_unit(std::string_view message,
                                        SourceLocation where = SourceLocation::current());

// Registers a hook run before the message, after those registered before
// it (the console and the output file flush through them, so that every line
// and record written stays written). A hook registered twice runs once; at
// most four are kept.
void on_stop(void (*flush_hook)());

}  // namespace aggregate::detail
