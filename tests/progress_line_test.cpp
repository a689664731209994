// The progress line of the console program on a terminal: drawn on
// standard error while the aggregate grows, at most ten times a second,
// never in the way of a line of standard output, and replaced at the end by
// a summary whose counts are the build's; nothing at all when standard
// error is a file or a pipe, and standard output the same bytes either way.

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;

const std::string erase = "\r\x1b[K";

struct Case {
  std::int32_t npart, nsamp;
  float kf, df;
  std::int32_t mode;
  std::int32_t seed;
};

std::string values_line(const Case& c) {
  std::ostringstream s;
  s << c.npart << " " << c.nsamp << " " << c.kf << " " << c.df << " " << c.mode << " " << c.seed;
  return s.str();
}

RunResult run(const Case& c, RunOptions::Terminal terminal, double* seconds = nullptr) {
  ScratchDir dir;
  write_input(dir.path, "progress", values_line(c), "out.dat");
  RunOptions o;
  o.terminal = terminal;
  o.timeout_seconds = 300;
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_aggregate(dir.path, o);
  if (seconds != nullptr) {
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  return r;
}

// The summary the build of c ends with, as a pattern (the time is free).
std::string summary_pattern(const Case& c) {
  aggregate::Outcome outcome;
  aggregate::Error e;
  (void)aggregate::build(aggregate::Settings{c.npart, c.nsamp, c.kf, c.df,
                                             aggregate::mode_of(c.mode), c.seed},
                         &outcome, nullptr, &e);
  EXPECT_FALSE(e) << e.message;
  std::string p = "aggregate: " + std::to_string(outcome.n) + " monomers in [0-9]+\\.[0-9] s; " +
                  std::to_string(outcome.merges_not_combined) + " merges not combined, [0-9]+ " +
                  "monomers that did not fit";
  if (outcome.misfits > 0) p += " \\(" + std::to_string(outcome.misfits) + " failed passes\\)";
  if (outcome.passes > 1) {
    p += "; " + std::to_string(outcome.passes) + " passes, " + std::to_string(outcome.passes - 1) +
         " dropped";
  }
  return p + "\n";
}

// What a terminal that shows both outputs received, taken apart at the
// erasures: pieces of standard output, progress lines, and the summary.
struct Screen {
  std::string out;                    // the standard output bytes, in order
  std::vector<std::string> progress;  // each progress line drawn
  std::vector<bool> progress_follows_output;  // drawn right after a piece of output
  std::size_t output_after_progress = 0;      // pieces of output right after a progress line
  std::string summary;
};

Screen take_apart(const std::string& tty, const std::regex& progress_line) {
  Screen s;
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = tty.find(erase, pos);
    pieces.push_back(tty.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) break;
    pos = next + erase.size();
  }
  enum { none, output, progress } previous = none;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (std::regex_match(piece, progress_line)) {
      s.progress.push_back(piece);
      s.progress_follows_output.push_back(previous == output);
      previous = progress;
      continue;
    }
    if (piece.rfind("aggregate: ", 0) == 0) {
      // The summary, then the lines written after the build.
      const std::size_t end = piece.find('\n');
      EXPECT_TRUE(s.summary.empty()) << "a second summary";
      s.summary = piece.substr(0, end + 1);
      s.out += piece.substr(end + 1);
      previous = output;
      continue;
    }
    // A piece of output right after a progress line means the line was
    // erased first: the piece starts right behind the erasure.
    if (previous == progress) ++s.output_after_progress;
    s.out += piece;
    previous = output;
  }
  return s;
}

TEST(ProgressLine, BothOutputsOnOneTerminal) {
  // Cluster-cluster with kf 1.3: merges that are not combined all the way
  // through, about a second of building.
  const Case c{10000, 10000, 1.3f, 1.8f, 0, 12345};
  const RunResult piped = run(c, RunOptions::Terminal::none);
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  double seconds = 0.0;
  const RunResult tty = run(c, RunOptions::Terminal::both_outputs, &seconds);
  ASSERT_EQ(tty.status, 0);
  EXPECT_EQ(tty.out, "");

  const std::regex line("aggregate [0-9]+\\.[0-9] s: largest cluster [0-9]+ of 10000, [0-9]+ merges");
  const Screen s = take_apart(tty.err, line);
  // Nothing of standard output is lost, doubled or glued to a progress line.
  EXPECT_EQ(s.out, piped.out);
  EXPECT_TRUE(std::regex_match(s.summary, std::regex(summary_pattern(c)))) << s.summary;
  // Drawn, at most ten times a second, erased before console lines and
  // drawn again after them.
  ASSERT_FALSE(s.progress.empty());
  EXPECT_LE(static_cast<double>(s.progress.size()), 10.0 * seconds + 2.0);
  EXPECT_GT(s.output_after_progress, 0u);
  std::size_t redrawn = 0;
  for (bool b : s.progress_follows_output) redrawn += b;
  EXPECT_GT(redrawn, 0u);
  // Each drawing fits the 80 columns of the terminal.
  for (const std::string& p : s.progress) EXPECT_LT(p.size(), 80u) << p;
}

TEST(ProgressLine, StandardErrorAloneOnATerminal) {
  // Monomers that do not fit (kf 20, Df 2.5), and passes that are dropped
  // (a sample larger than the aggregate); standard output goes to a pipe.
  struct Row {
    Case c;
    const char* reported;  // what the summary must tell of
  };
  const Row rows[] = {{{3000, 3000, 20.0f, 2.5f, 1, 12345}, "failed passes"},
                      {{300, 600, 4.5f, 1.8f, 0, 2}, "dropped"}};
  for (const auto& [c, reported] : rows) {
    SCOPED_TRACE(values_line(c));
    const RunResult piped = run(c, RunOptions::Terminal::none);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    const RunResult tty = run(c, RunOptions::Terminal::standard_error);
    ASSERT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out, piped.out);
    // The progress lines, each erased by the next, then the summary.
    // (Its end may be cut to fit the terminal's width.)
    const std::regex line("aggregate [0-9]+\\.[0-9] s: largest cluster [0-9]+ of [0-9]+"
                          "(, pass [0-9]+ \\([0-9]+ dropped\\))?[, 0-9a-z]*");
    const Screen s = take_apart(tty.err, line);
    EXPECT_EQ(s.out, "");
    EXPECT_TRUE(std::regex_match(s.summary, std::regex(summary_pattern(c)))) << s.summary;
    EXPECT_NE(s.summary.find(reported), std::string::npos) << s.summary;
  }
}

TEST(ProgressLine, FatalMessageStartsOnACleanLine) {
  // Standard output, a file that may not grow past 5 MB, fails when a
  // buffer of it is written out in the middle of a build with many misfit
  // lines (11.8 MB in all), well after the line was first drawn: the limit
  // is reached some 0.5 s into the build of a fast Release build, five
  // times the delay of the first line. (A limit reached within the first
  // tenth of a second would leave nothing drawn to erase.)
  ScratchDir dir;
  write_input(dir.path, "progress", "20000 20000 20 2.5 1 7", "out.dat");
  write_file(dir / "console.txt", "");
  RunOptions o;
  o.terminal = RunOptions::Terminal::standard_error;
  o.stdout_path = (dir / "console.txt").string();
  o.file_size_limit = 5000000;
  o.timeout_seconds = 300;
  const RunResult r = run_aggregate(dir.path, o);
  EXPECT_EQ(r.status, 2);
  const std::size_t at = r.err.find("At line ");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_GE(at, erase.size());
  EXPECT_EQ(r.err.substr(at - erase.size(), erase.size()), erase);  // the line erased first
  EXPECT_NE(r.err.rfind("aggregate ", at), std::string::npos);       // after it was drawn
  EXPECT_TRUE(std::regex_match(
      r.err.substr(at), std::regex("At line [0-9]+ of file [a-z_]+\\.cpp \\(unit = 6, file = 'stdout'\\)\n"
                                   "Aggregate runtime error: File too large\n")))
      << r.err.substr(at);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.dat") &&
               !read_file(dir / "out.dat").empty());  // no records were due yet
}

TEST(ProgressLine, NothingOnStandardErrorThatIsAFile) {
  const Case c{3000, 3000, 1.3f, 1.8f, 0, 12345};
  const RunResult piped = run(c, RunOptions::Terminal::none);
  ScratchDir dir;
  write_input(dir.path, "progress", values_line(c), "out.dat");
  write_file(dir / "stderr.txt", "");
  RunOptions o;
  o.stderr_path = (dir / "stderr.txt").string();
  const RunResult to_file = run_aggregate(dir.path, o);
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, piped.out);
  EXPECT_EQ(read_file(dir / "stderr.txt"), "");
  EXPECT_EQ(piped.err, "");
}

}  // namespace
