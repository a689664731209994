// The harness of aggtool's runs: a program that cannot be started fails
// the test with the reason and is never read as a status; the program's
// own 127 stands; a pause holds the run still while the test acts.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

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
  Result missing;
  EXPECT_NONFATAL_FAILURE(missing = run(dir / "none", Launch{}),
                          "execute " + dir / "none" + ": No such file or directory");
  EXPECT_EQ(missing.status, -1);
  Launch elsewhere;
  elsewhere.cwd = dir / "no-folder";
  Result no_folder;
  EXPECT_NONFATAL_FAILURE(no_folder = run(script(dir, "true", "exit 0"), elsewhere),
                          "change to the folder " + elsewhere.cwd + ": No such file or directory");
  EXPECT_EQ(no_folder.status, -1);
  const Result own = run(script(dir, "own", "echo said >&2; exit 127"), Launch{});
  EXPECT_EQ(own.status, 127);
  EXPECT_EQ(own.err, "said\n");
  EXPECT_EQ(own.harness_failure, "");
}

TEST(ToolHarness, PausedRunIsStoppedWhileTheTestActs) {
  // The run writes its process id, then waits for the test's file: while
  // paused, it is a stopped process (state T).
  Scratch dir;
  const std::string file = dir / "pid";
  Launch l;
  l.args = {file};
  l.pause_when = [&] { return read_file(file).ends_with("\n"); };
  char state = '?';
  l.while_paused = [&] {
    const std::string stat = read_file("/proc/" + lines(read_file(file)).at(0) + "/stat");
    const std::size_t k = stat.rfind(") ");
    if (k != std::string::npos) state = stat[k + 2];
    write_file(file + ".go", "");
  };
  const Result r = run(script(dir, "waiter", "echo $$ > \"$1\"; while [ ! -e \"$1.go\" ]; do :; done"), l);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(state, 'T');
}

}  // namespace
