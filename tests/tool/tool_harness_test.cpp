// The harness of aggtool's runs: a program that cannot be started ends
// the test with the reason and is never read as a status; the program's
// own 127 stands; a run stops at the write asked for while the test acts.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "tool_support.h"

using namespace aggregate::detail;
using namespace aggregate::detail::tool_test;

namespace {

std::string script(const Scratch& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / name;
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(ToolHarness, StartFailuresAreTheHarnessesAndStatusesTheProgramsOwn) {
  Scratch dir;
  const std::string start = "the test could not run the program: the child could not start the program: ";
  EXPECT_EQ(test_process::harness_failure_of([&] { run(dir / "none", Launch{}); }),
            start + "execute " + dir / "none" + ": No such file or directory");
  Launch elsewhere;
  elsewhere.cwd = dir / "no-folder";
  const std::string program = script(dir, "true", "exit 0");
  EXPECT_EQ(test_process::harness_failure_of([&] { run(program, elsewhere); }),
            start + "change to the folder " + elsewhere.cwd + ": No such file or directory");
  const Result own = run(script(dir, "own", "echo said >&2; exit 127"), Launch{});
  EXPECT_EQ(own.status, 127);
  EXPECT_EQ(own.err, "said\n");
}

TEST(ToolHarness, RunStopsRightAfterTheWriteAskedFor) {
  // A batch of twelve stops right after its third row reached
  // manifest.jsonl (and so manifest.csv): the test sees exactly three rows
  // in both, however loaded the machine; then the batch ends as usual.
  Scratch dir;
  const std::string out = dir / "b";
  Launch l;
  l.args = {"batch", "--npart", "300", "--kf", "4.5", "--df", "1.8", "--seeds", "1-12", "--jobs", "3",
            "--out", out};
  l.stop_at_write = "manifest.jsonl:3";
  std::size_t csv_rows = 0, json_rows = 0;
  l.while_paused = [&] {
    csv_rows = load(out).rows.size();
    json_rows = lines(read_file(out + "/manifest.jsonl")).size();
  };
  const Result r = aggtool(l);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.stopped_at_write);
  EXPECT_EQ(csv_rows, 3u);
  EXPECT_EQ(json_rows, 3u);
  EXPECT_EQ(load(out).rows.size(), 12u);
}

}  // namespace
