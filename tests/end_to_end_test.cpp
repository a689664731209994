// Whole runs of the built program in scratch directories, with piped
// standard streams: console bytes, error messages, exit status and the
// coordinate file.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// The echo is a leading blank, the title filled out with blanks to a fixed width, then CR LF.
// Tests that compare whole console output need the exact number of blanks.
const std::string echo_title_chain =
    " chain                                                       \r\n";

// A reference run and the threads it builds on (AGGREGATE_THREADS; "all":
// unset, all the cores).
class ReferenceRun : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

// The expected files depend on the run's name and not on its thread count, so a result that
// changes with the number of threads fails here even if each count gives a plausible aggregate.
TEST_P(ReferenceRun, ReproducesConsoleAndCoordinatesByteForByte) {
  const auto& [name, threads] = GetParam();
  const fs::path ref = fs::path(AGGREGATE_FIXTURES) / "reference" / name;
  ScratchDir dir;
  // Only the input is copied. The out.dat compared below can therefore only come from this run.
  fs::copy_file(ref / "input_.dat", dir / "input_.dat");
  RunOptions options;
  // For "all" nothing is added to the environment, so the program picks its own thread count.
  if (threads != "all") options.environment.push_back("AGGREGATE_THREADS=" + threads);
  const RunResult r = run_aggregate(dir.path, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(ref / "expected_stdout"));
  EXPECT_EQ(read_file(dir / "out.dat"), read_file(ref / "expected_out.dat"));
}

// Combine pairs the 8 runs with the 3 thread settings, giving 24 tests. A new name here needs a
// directory under reference with input_.dat, expected_stdout and expected_out.dat.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReferenceRun,
    testing::Combine(testing::Values("cluster-cluster-50", "cluster-cluster-200-small-kf",
                                     "cluster-cluster-30-of-100", "particle-cluster-100",
                                     "particle-cluster-20-too-dense",
                                     "particle-cluster-1000-small-kf",
                                     "particle-cluster-100-law-beyond-field",
                                     "cluster-cluster-3-law-beyond-field"),
                     testing::Values("1", "2", "all")),
    [](const testing::TestParamInfo<std::tuple<std::string, std::string>>& p) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and needs each
      // name to be unique. So cluster-cluster-50 with 2 threads becomes
      // cluster_cluster_50_threads_2.
      std::string name = std::get<0>(p.param) + "_threads_" + std::get<1>(p.param);
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

TEST(Run, ChainOfFiveFromEchoToClosingLine) {
  ScratchDir dir;
  // The sixth value ends the list, so the words after it must be ignored. The fifth, -1, selects
  // the straight chain, whose result can be written out by hand.
  write_input(dir.path, "chain", "5 5 1.3 1.8 -1 12345   trailing comment", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, echo_title_chain +
                       "           5           5   1.3000000       1.8000000              -1"
                       "       12345\r\n"
                       " out.dat             \r\n"
                       "  OK OK OK --------------\r\n");
  // Neighbouring centres lie 2 apart and the chain is centred on the origin, so five of them run
  // from -4 to 4 along x.
  std::string expected;
  for (const char* x : {"     -4.000000", "     -2.000000", "      0.000000", "      2.000000",
                        "      4.000000"}) {
    // A record has 62 bytes: 4 for "  1.", three coordinate fields of 14, 14 for the two trailing
    // 1.000 fields, and CR LF. The size checks in the other tests rely on this.
    expected += std::string("  1.") + x + "      0.000000      0.000000  1.000  1.000\r\n";
  }
  EXPECT_EQ(read_file(dir / "out.dat"), expected);
}

TEST(Run, ValuesEchoShowsThePrefactorAsRead) {
  ScratchDir dir;
  write_input(dir.path, "t", "1000 1000 1.3 1.8 -1 12345", "out.dat");
  const auto lines = lines_of(run_aggregate(dir.path).out);
  // This stops the test before lines[1] is read when the run printed too little.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "        1000        1000   1.3000000       1.8000000              -1       12345");
}

TEST(Run, SizeAboveCapacityIsLimitedTo80000Records) {
  ScratchDir dir;
  write_input(dir.path, "chain", "100000 1 1 1 -1 1", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0);
  const std::string out = read_file(dir / "out.dat");
  ASSERT_EQ(out.size(), 80000u * 62u);
  // The ends are 159998 apart, which is 79999 steps of 2, but both lie 1.125 above the symmetric
  // -79999 and 79999. The test fixes these exact bytes, so a change in how the centre is summed or
  // subtracted shows up here.
  EXPECT_EQ(out.substr(0, 62),
            "  1. -79997.875000      0.000000      0.000000  1.000  1.000\r\n");
  EXPECT_EQ(out.substr(out.size() - 62),
            "  1.  80000.125000      0.000000      0.000000  1.000  1.000\r\n");
}

TEST(Run, SampleSmallerThanTheAggregateIsRaisedToIt) {
  ScratchDir dir;
  write_input(dir.path, "pc", "500 100 4.5 1.8 1 7", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_coordinates(dir / "out.dat").size(), 500u);
  EXPECT_EQ(lines_of(r.out).back(), "  OK OK OK --------------");
}

TEST(Run, ExistingLongerOutputIsCutToTheNewRecords) {
  ScratchDir dir;
  // The old file is far longer than the 3 * 62 = 186 bytes of the new records, so any tail left
  // uncut would show in the size.
  write_file(dir / "out.dat", std::string(100000, 'x'));
  write_input(dir.path, "chain", "3 3 1 1 -1 1", "out.dat");
  EXPECT_EQ(run_aggregate(dir.path).status, 0);
  EXPECT_EQ(read_file(dir / "out.dat").size(), 3u * 62u);
}

// A count of zero and a negative count both give no records. Opening the output must create a
// missing file but not empty an existing one; the cut seen in the previous test has to come with
// the writing of records.
TEST(Run, NoRecordsLeaveAnExistingOutputAsItWasAndANewOneEmpty) {
  ScratchDir dir;
  write_file(dir / "old.dat", "old contents\n");
  write_input(dir.path, "none", "0 0 1 1 -1 1", "old.dat");
  EXPECT_EQ(run_aggregate(dir.path).status, 0);
  EXPECT_EQ(read_file(dir / "old.dat"), "old contents\n");
  write_input(dir.path, "none", "-4 0 1 1 1 1", "new.dat");
  EXPECT_EQ(run_aggregate(dir.path).status, 0);
  ASSERT_TRUE(fs::exists(dir / "new.dat"));
  EXPECT_EQ(fs::file_size(dir / "new.dat"), 0u);
}

TEST(Run, MissingInputFileIsCreatedEmptyAndEndsTheTitleRead) {
  ScratchDir dir;
  const RunResult r = run_aggregate(dir.path);
  // The number goes with the stream that failed: 2 with input_.dat, 5 with stdin and 1 with the
  // output file.
  expect_failure(r, "run_driver.cpp", 2, "input_.dat", "End of file");
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(fs::exists(dir / "input_.dat"));
  EXPECT_EQ(fs::file_size(dir / "input_.dat"), 0u);
}

TEST(Run, InputFailureComesAfterTheEchoesAlreadyWritten) {
  ScratchDir dir;
  // 12.0 is not accepted as an integer, so reading stops at item 2. By then only the title has
  // been echoed, and the output file has not been opened.
  write_input(dir.path, "chain", "5 12.0 1 1 -1 1", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  expect_failure(r, "run_driver.cpp", 2, "input_.dat", "Bad integer for item 2 in list input");
  EXPECT_EQ(r.out, echo_title_chain);
  EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

TEST(Run, EndOfStandardInputAtEitherPause) {
  struct Case {
    std::string input;
    bool file_written;
    std::size_t console_lines;
  };
  // Three lines (title, values, file name) come before the first pause and the closing line before
  // the second. In the last case "\r\n" answers the first pause, while "more" has no line end and
  // so fails the second.
  const Case cases[] = {
      {"", false, 3},          // first pause: nothing computed, no output file
      {"go on", false, 3},     // a last line without a line end counts as end of file
      {"\n", true, 4},         // second pause: the run's work is all done
      {"\r\nmore", true, 4},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_input(dir.path, "chain", "4 4 1 1 -1 1", "out.dat");
    RunOptions o;
    o.stdin_bytes = c.input;
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", 5, "stdin", "End of file");
    EXPECT_EQ(lines_of(r.out).size(), c.console_lines);
    EXPECT_EQ(fs::exists(dir / "out.dat"), c.file_written);
    if (c.file_written) {
      // The failure at the second pause must not cost any data: all 4 records are already in the
      // file.
      EXPECT_EQ(fs::file_size(dir / "out.dat"), 4u * 62u);
    }
  }
}

TEST(Run, OutputFileThatCannotBeOpened) {
  struct Case {
    std::string name;
    std::string message;
  };
  // The three ways to fail are a missing parent directory, a name that is itself a directory, and
  // a parent that is a plain file.
  const Case cases[] = {
      {"nodir/out.dat", "File 'nodir/out.dat' does not exist"},
      {"sub", "'sub' is a directory"},
      {"plain/out.dat", "Not a directory"},
  };
  // A slash ends an unquoted name, so paths are quoted.
  for (const auto& c : cases) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "plain", "a file\n");
    write_input(dir.path, "chain", "4 4 1 1 -1 1", "'" + c.name + "'");
    const RunResult r = run_aggregate(dir.path);
    expect_failure(r, "run_driver.cpp", 1, c.name, c.message);
    EXPECT_EQ(lines_of(r.out).size(), 3u);
  }
}

TEST(Run, QuotedNameKeepsLeadingBlanksAndLosesTrailingOnes) {
  ScratchDir dir;
  write_input(dir.path, "chain", "2 2 1 1 -1 1", "'  spaced name.dat  '");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0);
  // The quoted name has 2 + 15 + 2 = 19 characters. It is padded to 20 and follows one leading
  // blank, which makes 21 in the echo.
  EXPECT_EQ(lines_of(r.out)[2], "   spaced name.dat   ");  // the 20-character field
  EXPECT_EQ(fs::file_size(dir / "  spaced name.dat"), 2u * 62u);
}

TEST(Run, PermissionsApplyToBothFiles) {
  // Root is never refused; the run drops to an unprivileged user instead.
  ScratchDir dir;
  // Other users may enter and read the directory, but only its owner may create files in it.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  write_input(dir.path, "chain", "2 2 1 1 -1 1", "out.dat");
  RunOptions o;
  o.unprivileged = true;
  // The input file is read-only to this user: it is read all the same; the
  // output file cannot be created in a directory it may not write.
  RunResult r = run_aggregate(dir.path, o);
  // Without root, the user running the test normally owns the scratch directory and can write to
  // it, so no refusal can be provoked and the test is skipped.
  if (::geteuid() != 0 && ::access(dir.path.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user may write the directory";
  }
  expect_failure(r, "run_driver.cpp", 1, "out.dat", "Permission denied trying to open file 'out.dat'");
  EXPECT_EQ(lines_of(r.out).size(), 3u);

  // An existing output file it may only read is connected read-only, and
  // the first record cannot be written.
  write_file(dir / "out.dat", "kept\n");
  fs::permissions(dir / "out.dat", fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read);
  r = run_aggregate(dir.path, o);
  // Opening succeeds here, so the error appears only at the first write, and the old contents must
  // survive it.
  expect_failure(r, "run_driver.cpp", 1, "out.dat", "Cannot write to file opened for READ");
  EXPECT_EQ(read_file(dir / "out.dat"), "kept\n");
}

TEST(Run, PairingModesRefuseAPrefactorOrDimensionWithoutALaw) {
  struct Case {
    std::string values;
    int item;
  };
  // Items count from 1, so 3 is the prefactor and 4 the dimension. The cases cover zero, negative,
  // infinite and NaN values across modes 0, 1 and 2.
  const Case cases[] = {{"10 10 0 1.8 0 1", 3}, {"10 10 -4.5 1.8 1 1", 3},
                        {"10 10 Inf 1.8 0 1", 3}, {"10 10 4.5 NaN 0 1", 4},
                        {"10 10 4.5 0 2 1", 4}};
  for (const auto& c : cases) {
    ScratchDir dir;
    write_input(dir.path, "t", c.values, "out.dat");
    const RunResult r = run_aggregate(dir.path);
    expect_failure(r, "run_driver.cpp", 2, "input_.dat",
                   "Positive finite real number expected for item " + std::to_string(c.item) +
                       " in list input");
    // These values are valid as numbers, so all three echoes appear before the refusal, unlike a
    // malformed integer, which stops the run after the title.
    EXPECT_EQ(lines_of(r.out).size(), 3u) << c.values;
    EXPECT_FALSE(fs::exists(dir / "out.dat"));
  }
  // The straight chain does not use them.
  ScratchDir dir;
  write_input(dir.path, "t", "3 3 0 -1 -1 1", "out.dat");
  EXPECT_EQ(run_aggregate(dir.path).status, 0);
}

}  // namespace
