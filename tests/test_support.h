#pragma once

// Shared helpers of the tests: scratch directories, whole-file reads and
// writes, runs of the built program with piped standard streams, and a
// reader of coordinate files.

#include <filesystem>
#include <string>
#include <vector>

#include "geometry/point3.h"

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
  bool close_stdout_early = false;  // read nothing: the pipe's reader is gone
  std::string stdout_path;      // when set, standard output goes to this file
  double timeout_seconds = 120.0;
  // The executable to run; empty for the indexed build (AGGREGATE_EXE).
  std::string program;
  // Run without the powers of the superuser, so that file permissions
  // apply: a run as root drops to the unprivileged user "nobody".
  bool unprivileged = false;
};

// Runs the built program in directory dir.
RunResult run_aggregate(const std::filesystem::path& dir, const RunOptions& options = {});

// Writes input_.dat in dir from a title, the values line and the name line,
// each ended by CR LF.
void write_input(const std::filesystem::path& dir, const std::string& title,
                 const std::string& values, const std::string& name);

// Reads the monomer centres of a coordinate file, checking every record's
// fixed layout; a malformed record fails the calling test.
std::vector<Point3> read_coordinates(const std::filesystem::path& p);

// Console lines of a run, split at CR LF.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
