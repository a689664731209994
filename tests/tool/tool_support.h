#pragma once

// Runs of aggtool and of the console program for the tests: arguments,
// a working folder, limits, an unprivileged user, and a signal sent when a
// condition is met while the run goes on.

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace aggregate::detail {

namespace tool_test {

struct Scratch {
  std::filesystem::path path;
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct Result {
  std::string out, err;
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;  // killed at the end of timeout_seconds
  bool stopped_at_write = false;  // see Launch::stop_at_write
};

struct Launch {
  std::vector<std::string> args;  // after the program's name
  std::string cwd;                // default: the test's
  std::string stdin_bytes;
  long long file_size_limit = -1;
  bool unprivileged = false;      // as root: run as nobody
  bool stderr_on_terminal = false;  // standard error is a pseudo-terminal
  // Checked every 5 ms while the run goes on; when it first holds,
  // `signal` is sent to the run. The run goes on between the checks, and
  // on a loaded machine far: a test that must catch it at a given point
  // uses stop_at_write instead.
  std::function<bool()> when;
  int signal = SIGKILL;
  // The run stops itself right after its N-th write to a file named NAME
  // ("NAME:N", as "manifest.jsonl:2" after its second row; through the
  // failure library tests/shims/file_failure_shim.cpp, preloaded): then
  // while_paused is called (when set), signal_at_stop is sent (when not 0)
  // and the run goes on. What happens there happens at that very point of
  // the run, alive and holding all it held then (its locks, its partial
  // files), however loaded the machine. Result::stopped_at_write says
  // whether it came to that point.
  std::string stop_at_write;
  std::function<void()> while_paused;
  int signal_at_stop = 0;
  double timeout_seconds = 300;
};

// Every step of starting the program is checked: a pipe, fork, dup2, exec
// or wait that fails throws test_process::HarnessFailure with the system's
// reason, which ends the calling test (never the status of a run that did
// not happen); so does a sanitizer's own breakdown, named as a failure of
// the machine (tests/child_process.h). A run still going when run() is
// left early (a throw in a callback) is killed and collected.
Result run(const std::string& program, const Launch& launch);
Result aggtool(const Launch& launch);
Result aggtool(std::vector<std::string> args);

// The console program's coordinate file and console output for settings
// "npart nsamp kf df mode seed", run in a folder of its own.
struct ConsoleRun {
  std::string file, console;
};
ConsoleRun console_run(const std::string& values);

// Lines of a text (split at LF, a CR before it dropped).
std::vector<std::string> lines(const std::string& text);
std::vector<std::string> split(const std::string& s, char sep);

// A manifest of a batch as written: DIR/manifest.csv and .jsonl, or a part
// (base "manifest.part-K").
struct Manifest {
  std::vector<std::string> comments;
  std::vector<std::string> header;        // with units
  std::vector<std::map<std::string, std::string>> rows;  // by column name
  std::vector<std::string> csv_rows;
  std::vector<nlohmann::json> json_rows;
};
Manifest load(const std::string& dir, const std::string& base = "manifest");
std::vector<std::string> seeds_of(const Manifest& m);

// The CSV rows without their time column, which is the only cell that
// may differ between two runs.
std::vector<std::string> without_time(const Manifest& m);
// The whole of both files, the time of every row blanked: what two runs of
// the same batch agree on byte for byte.
std::string manifest_without_time(const std::string& dir);

// The names in a folder, without the batch's lock files.
std::set<std::string> files_in(const std::string& dir);
// Every coordinate file of a folder, names and bytes.
std::string all_bytes(const std::string& dir);

}  // namespace tool_test

}  // namespace aggregate::detail
