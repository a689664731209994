#pragma once

// Shared helpers of the tests: scratch directories, whole-file reads and
// writes, runs of the built program with piped standard streams, and a
// reader of coordinate files.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/point3.h"

namespace aggregate::detail {

namespace test_support {

// A fresh empty directory under the system's temporary directory, removed
// when the object goes away.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

struct RunResult {
  std::string out;       // standard output bytes
  std::string err;       // standard error bytes
  int status = -1;       // exit status, or -1 when ended by a signal
  int signal = 0;        // the signal that ended it, if any
  bool timed_out = false;
};

struct RunOptions {
  std::string stdin_bytes = "\n\n";
  bool close_stdin = false;     // standard input connected to nothing at all
  bool close_stdout = false;    // standard output connected to nothing at all
  bool close_stdout_early = false;  // read nothing: the pipe's reader is gone
  bool close_stderr = false;    // standard error connected to nothing at all
  std::string stdout_path;      // when set, standard output goes to this file
  std::string stderr_path;      // when set, standard error goes to this file
  // The run is killed, and reported as timed out, when it takes longer.
  double timeout_seconds = 120.0;
  // The pipes of standard input and output are non-blocking on the
  // program's side, and the pipe of standard output holds only 4096 bytes.
  bool nonblocking_pipes = false;
  // For this long the test feeds nothing to standard input; then, after
  // feeding all of it, for this long again it reads nothing from standard
  // output, so that a program with more to say meets a full pipe.
  double hold_seconds = 0.0;
  // The program to run; the indexed build when empty.
  std::string executable;
  // Extra environment variables, "NAME=value".
  std::vector<std::string> environment;
  // Largest file size the program may write, in bytes (none when negative).
  long long file_size_limit = -1;
  // Largest address space of the program, in bytes (none when negative).
  long long address_space_limit = -1;
  // The run is killed (SIGKILL) this long after the first bytes of its
  // standard output arrive (not when 0): the echo reaches the pipe at the
  // first pause, so such a kill comes after the pause whatever the load.
  double kill_after_output_seconds = 0.0;
  // Run without the powers of the superuser, so that file permissions
  // apply: a run as root drops to the unprivileged user "nobody".
  bool unprivileged = false;
  // Streams connected to a pseudo-terminal of 80 columns that passes the
  // bytes unchanged (no line-end translation); RunResult::err then holds
  // all the terminal received.
  enum class Terminal { none, standard_error, both_outputs };
  Terminal terminal = Terminal::none;
};

// Runs the built program in directory dir. Every step of starting it is
// checked: a pipe, fork, open, dup2, exec or wait that fails throws
// test_process::HarnessFailure with the system's reason, which ends the
// calling test (never a status of a run that did not happen); so does a
// sanitizer's own breakdown in the run's standard error, named as a
// failure of the machine, not of the program (tests/child_process.h).
RunResult run_aggregate(const std::filesystem::path& dir, const RunOptions& options = {});

// Checks the two-line message of a fatal failure and exit status 2: the
// position line names the source file (a pattern) and the unit, with the
// file name when one is given, or no stream at all when unit is negative;
// the error line ends in the message text. The position line's number is
// the program's own source line and is not pinned.
void expect_failure(const RunResult& r, const std::string& source, int unit,
                    const std::string& file, const std::string& message);

// The settings of a run as the values line of the settings file holds
// them, the prefactor and the dimension as written there.
struct ConsoleValues {
  std::int32_t npart, nsamp;
  const char* kf;
  const char* df;
  std::int32_t mode;  // iccmod: 0 cluster-cluster, 1 particle-cluster, -1 chain
  std::int32_t seed;
};

// The values line "npart nsamp kf df mode seed".
std::string values_line(const ConsoleValues& c);

// Shown by the test framework when a case fails.
void PrintTo(const ConsoleValues& c, std::ostream* os);

// Writes input_.dat in dir from a title, the values line and the name line,
// each ended by CR LF.
void write_input(const std::filesystem::path& dir, const std::string& title,
                 const std::string& values, const std::string& name);

// The coordinate file out.dat of a complete run on the values line, in a
// scratch directory of its own, for comparison with a run that met a
// failure; a run that does not succeed fails the calling test.
std::string complete_output(const std::string& values);

// Reads the monomer centres of a coordinate file, checking every record's
// fixed layout; a malformed record fails the calling test.
std::vector<Point3> read_coordinates(const std::filesystem::path& p);

// Console lines of a run, split at CR LF.
std::vector<std::string> lines_of(const std::string& text);

// The environment of a run with the test library that makes its files fail
// (tests/shims/file_failure_shim.cpp), set up by `settings` ("NAME=value").
std::vector<std::string> with_file_failures(const std::vector<std::string>& settings);

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Whether the file system of dir makes files without a name (O_TMPFILE),
// so that a run killed while it writes leaves no temporary file behind.
bool makes_unnamed_files(const std::filesystem::path& dir);

}  // namespace test_support

}  // namespace aggregate::detail
