// Whole runs whose files or standard streams fail: a full device, a file
// size limit, a failing close, a closed pipe, streams that are not open or
// not blocking. Every failure ends the run with its two-line message and
// exit status 2, never with a signal, and the coordinate file keeps exactly
// what had been written to it.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string chain_values = "100 100 1 1 -1 1";

// The coordinate file of a complete run of the same input, for comparison.
std::string complete_output(const std::string& values) {
  ScratchDir dir;
  write_input(dir.path, "chain", values, "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir / "out.dat");
}

// The environment of a run whose close of `file` fails. A program built
// with AddressSanitizer would refuse a library loaded ahead of its runtime.
std::vector<std::string> close_fails_for(const std::string& file) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + std::string(AGGREGATE_CLOSE_SHIM), "AGGREGATE_FAIL_CLOSE=" + file,
          "ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
              "verify_asan_link_order=0"};
}

TEST(OutputFailure, CoordinateFileThatCannotTakeTheRecords) {
  struct Case {
    std::string name;          // as written in input_.dat
    std::string file;          // as shown in the message
    long long size_limit;      // bytes the run may write to a file, or -1
    std::string old_contents;  // of out.dat before the run
    int message_errno;
    std::size_t kept;          // bytes of the complete output left in the file
  };
  const Case cases[] = {
      {"'/dev/full'", "/dev/full", -1, "", ENOSPC, 0},
      // The first record itself is cut short.
      {"out.dat", "out.dat", 30, "", EFBIG, 30},
      // A later buffer is cut short; an older, longer file is no longer
      // there behind the records.
      {"out.dat", "out.dat", 1000, std::string(100000, 'x'), EFBIG, 1000},
  };
  const std::string complete = complete_output(chain_values);
  ASSERT_EQ(complete.size(), 100u * 62u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " limit " + std::to_string(c.size_limit));
    ScratchDir dir;
    if (!c.old_contents.empty()) write_file(dir / "out.dat", c.old_contents);
    write_input(dir.path, "chain", chain_values, c.name);
    RunOptions o;
    o.file_size_limit = c.size_limit;
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", 1, c.file, std::strerror(c.message_errno));
    EXPECT_EQ(lines_of(r.out).size(), 3u) << "no closing line after a failed output";
    if (c.file == "out.dat") {
      EXPECT_EQ(read_file(dir / "out.dat"), complete.substr(0, c.kept));
    }
  }
}

TEST(OutputFailure, FailingCloseOfEitherFile) {
  struct Case {
    std::string file;
    int unit;
    bool output_complete;  // the coordinate file holds every record
  };
  const Case cases[] = {
      {"input_.dat", 2, false},  // closed at the first pause: nothing computed
      {"out.dat", 1, true},      // closed after the last record
  };
  const std::string complete = complete_output(chain_values);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    write_input(dir.path, "chain", chain_values, "out.dat");
    RunOptions o;
    o.environment = close_fails_for(c.file);
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", c.unit, c.file, std::strerror(EIO));
    EXPECT_EQ(lines_of(r.out).size(), 3u);
    EXPECT_EQ(fs::exists(dir / "out.dat"), c.output_complete);
    if (c.output_complete) {
      EXPECT_EQ(read_file(dir / "out.dat"), complete);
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
