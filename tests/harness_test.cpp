// The harness that runs the program for the tests: a run that could not be
// started ends the test with the reason and is never read as a status of
// the program, while the program's own statuses, 127 included, are its
// own; a sanitizer's own breakdown ends the test as a failure of the
// machine.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "test_support.h"

using namespace aggregate::detail;
using namespace aggregate::detail::test_support;

namespace {

// A stand-in for the program: a shell script in dir.
std::string script(const ScratchDir& dir, const std::string& body) {
  const std::string path = (dir / "stand-in").string();
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Harness, RunThatCannotStartFailsTheTestWithTheReason) {
  ScratchDir dir;
  struct Case {
    const char* what;
    RunOptions options;
    std::string reason;
  };
  RunOptions missing;
  missing.executable = (dir / "no-such-program").string();
  RunOptions not_executable;
  not_executable.executable = (dir / "plain-file").string();
  write_file(not_executable.executable, "not a program");
  RunOptions no_output_file;
  no_output_file.executable = script(dir, "exit 0");
  no_output_file.stdout_path = (dir / "no-folder" / "out.txt").string();
  const Case cases[] = {
      {"missing program", missing, "execute " + missing.executable + ": No such file or directory"},
      {"file that is no program", not_executable,
       "execute " + not_executable.executable + ": Permission denied"},
      {"standard output that cannot be opened", no_output_file,
       "open " + no_output_file.stdout_path + " as standard output: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure =
        test_process::harness_failure_of([&] { run_aggregate(dir.path, c.options); });
    EXPECT_EQ(failure, "the test could not run the program: the child could not start the program: " +
                           c.reason);
  }
}

TEST(Harness, ProgramsOwnStatusesAreItsOwn) {
  // 126 and 127 are what a shell gives for a program it could not run;
  // here the program itself ends with them, and they stand.
  ScratchDir dir;
  for (const int status : {0, 1, 2, 126, 127}) {
    RunOptions o;
    o.executable = script(dir, "echo out; echo err >&2; exit " + std::to_string(status));
    const RunResult r = run_aggregate(dir.path, o);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
  }
}

TEST(Harness, SanitizersOwnBreakdownIsAFailureOfTheMachine) {
  ScratchDir dir;
  RunOptions o;
  o.executable = script(dir,
                        "echo '==41==LeakSanitizer has encountered a fatal error.' >&2\n"
                        "echo '==41==HINT: LeakSanitizer does not work under ptrace' >&2\n"
                        "exit 1");
  const std::string failure = test_process::harness_failure_of([&] { run_aggregate(dir.path, o); });
  EXPECT_EQ(failure.rfind("environment failure, not a fault of " + o.executable + ":", 0), 0u) << failure;
  const std::string text =
      "==41==LeakSanitizer has encountered a fatal error.\n"
      "==41==HINT: LeakSanitizer does not work under ptrace\n";
  EXPECT_TRUE(failure.ends_with(text)) << failure;
  EXPECT_EQ(test_process::sanitizer_breakdown("a line of the program's own\n" + text), text);
  // A finding of the sanitizer is the program's.
  EXPECT_EQ(test_process::sanitizer_breakdown(
                "==7==ERROR: LeakSanitizer: detected memory leaks\n"
                "==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020\n"),
            "");
  EXPECT_NE(test_process::sanitizer_breakdown(
                "==9==ERROR: AddressSanitizer failed to allocate 0x10000 (65536) bytes of "
                "SizeClassAllocator (error code: 12)\n"),
            "");
}

}  // namespace
