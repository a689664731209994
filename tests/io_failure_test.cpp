// Whole runs whose files or standard streams fail: a full device, a file
// size limit, a failing close, a closed pipe, streams that are not open or
// not blocking. Every failure ends the run with its two-line message and
// exit status 2, never with a signal. A coordinate file that is replaced as
// a whole is left as it was (or not there, when it was not), with no
// temporary file beside it; one written in place keeps exactly what had
// been written to it.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string chain_values = "100 100 1 1 -1 1";

// How the output is connected: replaced through a temporary file with or
// without a name, or written in place because a second hard link shares it.
enum class Connection { unnamed, named, in_place };
const char* text_of(Connection c) {
  return c == Connection::unnamed ? "replaced (unnamed temporary)"
         : c == Connection::named ? "replaced (named temporary)"
                                  : "in place (hard-linked)";
}

// Prepares out.dat (old contents, or none) for the connection, adds what
// the failure library must do for it, and returns the files the folder must
// hold afterwards besides the output.
std::vector<std::string> set_up_output(const ScratchDir& dir, Connection c, const std::string& old,
                                       std::vector<std::string>& failures) {
  std::vector<std::string> names = {"input_.dat"};
  if (c == Connection::named) failures.push_back("AGGREGATE_NO_TMPFILE=1");
  if (c == Connection::in_place) {
    write_file(dir / "out.dat", old);
    fs::create_hard_link(dir / "out.dat", dir / "twin.dat");
    names.push_back("twin.dat");
  } else if (!old.empty()) {
    write_file(dir / "out.dat", old);
  }
  return names;
}

TEST(OutputFailure, CoordinateFileThatCannotTakeTheRecords) {
  struct Case {
    long long size_limit;      // bytes the run may write to a file
    std::string old_contents;  // of out.dat before the run; empty: no file
    std::size_t kept;          // bytes of the complete output left when written in place
  };
  const Case cases[] = {
      // The first record itself is cut short.
      {30, "", 30},
      {30, "old\n", 30},
      // A later buffer is cut short; the old file is longer than the new
      // records, and written in place is no longer there behind them.
      {1000, std::string(100000, 'x'), 1000},
  };
  const std::string complete = complete_output(chain_values);
  ASSERT_EQ(complete.size(), 100u * 62u);
  for (const Connection c : {Connection::unnamed, Connection::named, Connection::in_place}) {
    for (const auto& k : cases) {
      if (c == Connection::in_place && k.old_contents.empty()) continue;
      SCOPED_TRACE(std::string(text_of(c)) + ", limit " + std::to_string(k.size_limit) +
                   ", old file of " + std::to_string(k.old_contents.size()) + " bytes");
      ScratchDir dir;
      write_input(dir.path, "chain", chain_values, "out.dat");
      std::vector<std::string> failures;
      std::vector<std::string> names = set_up_output(dir, c, k.old_contents, failures);
      RunOptions o;
      if (!failures.empty()) o.environment = with_file_failures(failures);
      o.file_size_limit = k.size_limit;
      const RunResult r = run_aggregate(dir.path, o);
      expect_failure(r, "run_driver.cpp", 1, "out.dat", std::strerror(EFBIG));
      EXPECT_EQ(lines_of(r.out).size(), 3u) << "no closing line after a failed output";
      if (c == Connection::in_place) {
        EXPECT_EQ(read_file(dir / "out.dat"), complete.substr(0, k.kept));
      } else if (!k.old_contents.empty()) {
        EXPECT_EQ(read_file(dir / "out.dat"), k.old_contents);
      }
      if (!k.old_contents.empty()) names.push_back("out.dat");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names_in(dir.path), names) << "a temporary file is left, or the output is missing";
    }
  }
  // A device takes the records in place and fails at the first.
  ScratchDir dir;
  write_input(dir.path, "chain", chain_values, "'/dev/full'");
  expect_failure(run_aggregate(dir.path), "run_driver.cpp", 1, "/dev/full",
                 std::strerror(ENOSPC));
}

TEST(OutputFailure, FailingCloseOfEitherFile) {
  const std::string complete = complete_output(chain_values);
  {
    // The settings file is closed at the first pause: nothing computed.
    ScratchDir dir;
    write_input(dir.path, "chain", chain_values, "out.dat");
    RunOptions o;
    o.environment = with_file_failures({"AGGREGATE_FAIL_CLOSE=input_.dat"});
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", 2, "input_.dat", std::strerror(EIO));
    EXPECT_EQ(lines_of(r.out).size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
  }
  for (const Connection c : {Connection::unnamed, Connection::named, Connection::in_place}) {
    for (const std::string old : {"", "old records\n"}) {
      if (c == Connection::in_place && old.empty()) continue;
      SCOPED_TRACE(std::string(text_of(c)) + (old.empty() ? ", no old file" : ", old file"));
      ScratchDir dir;
      write_input(dir.path, "chain", chain_values, "out.dat");
      std::vector<std::string> failures;
      std::vector<std::string> names = set_up_output(dir, c, old, failures);
      // The close after the last record fails: the temporary file's, or
      // the output's own when it is written in place.
      failures.push_back(c == Connection::in_place
                             ? "AGGREGATE_FAIL_CLOSE=out.dat"
                             : "AGGREGATE_FAIL_CLOSE_NEW_IN=" + dir.path.string());
      RunOptions o;
      o.environment = with_file_failures(failures);
      const RunResult r = run_aggregate(dir.path, o);
      expect_failure(r, "run_driver.cpp", 1, "out.dat", std::strerror(EIO));
      EXPECT_EQ(lines_of(r.out).size(), 3u);
      if (c == Connection::in_place) {
        EXPECT_EQ(read_file(dir / "out.dat"), complete) << "records written in place stay";
      } else if (!old.empty()) {
        EXPECT_EQ(read_file(dir / "out.dat"), old);
      }
      if (!old.empty()) names.push_back("out.dat");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names_in(dir.path), names);
    }
  }
}

TEST(StandardStreams, FailingStreamStopsTheRunAtItsFirstUse) {
  struct Case {
    const char* what;
    std::function<void(RunOptions&, const ScratchDir&)> set_up;
    int unit;
    const char* stream;
    int message_errno;
    std::size_t console_lines;
  };
  const Case cases[] = {
      {"standard output a pipe without reader",
       [](RunOptions& o, const ScratchDir&) { o.close_stdout_early = true; }, 6, "stdout", EPIPE,
       0},
      {"standard output a full device",
       [](RunOptions& o, const ScratchDir&) { o.stdout_path = "/dev/full"; }, 6, "stdout", ENOSPC,
       0},
      {"standard output not open", [](RunOptions& o, const ScratchDir&) { o.close_stdout = true; },
       6, "stdout", EBADF, 0},
      {"standard input not open", [](RunOptions& o, const ScratchDir&) { o.close_stdin = true; }, 5,
       "stdin", EBADF, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_input(dir.path, "chain", chain_values, "out.dat");
    const std::string input = read_file(dir / "input_.dat");
    RunOptions o;
    c.set_up(o, dir);
    const RunResult r = run_aggregate(dir.path, o);
    // Standard output is buffered up to the first pause, so each failure
    // comes before anything is computed.
    expect_failure(r, "run_driver.cpp", c.unit, c.stream, std::strerror(c.message_errno));
    EXPECT_EQ(lines_of(r.out).size(), c.console_lines);
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
    EXPECT_EQ(read_file(dir / "input_.dat"), input) << "the settings file took console text";
  }
}

TEST(StandardStreams, OutputThatFailsAfterTheCoordinateFileIsComplete) {
  // The echo lines (168 bytes) fit under the limit, the closing line does
  // not; the coordinate file of 2 records (124 bytes) is already written.
  ScratchDir dir;
  write_input(dir.path, "chain", "2 2 1 1 -1 1", "out.dat");
  write_file(dir / "console.txt", "");
  RunOptions o;
  o.stdout_path = (dir / "console.txt").string();
  o.file_size_limit = 180;
  const RunResult r = run_aggregate(dir.path, o);
  expect_failure(r, "run_driver.cpp", 6, "stdout", std::strerror(EFBIG));
  EXPECT_EQ(read_file(dir / "out.dat"), complete_output("2 2 1 1 -1 1"));
  const std::string console = read_file(dir / "console.txt");
  EXPECT_EQ(console.size(), 180u);
  EXPECT_EQ(lines_of(console).size(), 4u);
  EXPECT_EQ(lines_of(console).back(), std::string("  OK OK OK --------------").substr(0, 12));
}

TEST(StandardStreams, ClosedStandardErrorStillEndsWithStatusTwo) {
  // Nothing can be told, but the settings file must not become the error
  // stream: it is opened while standard error is not open.
  ScratchDir dir;
  write_input(dir.path, "chain", "5 12.0 1 1 -1 1", "out.dat");
  const std::string input = read_file(dir / "input_.dat");
  RunOptions o;
  o.close_stderr = true;
  const RunResult r = run_aggregate(dir.path, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  EXPECT_EQ(read_file(dir / "input_.dat"), input);
}

TEST(StandardStreams, NonBlockingStreamsAreWaitedOn) {
  // Standard input stays empty for a while at the first pause, and the
  // console's 19 kB of misfit lines meet a full 4 kB pipe at the second:
  // both are waits, not failures.
  const fs::path ref = fs::path(AGGREGATE_FIXTURES) / "reference" / "particle-cluster-20-too-dense";
  ScratchDir dir;
  fs::copy_file(ref / "input_.dat", dir / "input_.dat");
  RunOptions o;
  o.nonblocking_pipes = true;
  o.hold_seconds = 0.3;
  const RunResult r = run_aggregate(dir.path, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(ref / "expected_stdout"));
  EXPECT_EQ(read_file(dir / "out.dat"), read_file(ref / "expected_out.dat"));
}

}  // namespace
