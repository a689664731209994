#pragma once

// Starting the programs under test from the tests' harnesses with every
// step checked. A step that fails (a fork that the machine refuses, a pipe
// or file that cannot be opened, a program that cannot be executed) is
// told apart from the program's own exit statuses and named with the
// system's reason; a sanitizer that could not do its own work on this
// machine is told apart from a finding about the program.

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace aggregate::detail {

namespace test_process {

// Thrown by the harnesses when a run could not be started or watched, or
// when its sanitizer broke down: the test ends at once with the reason
// (the test framework shows the text), and nothing of a run that did not
// happen is read as its result.
class HarnessFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of the HarnessFailure that run() throws, or "" when it throws
// none (for the tests of the harnesses).
template <class Run>
std::string harness_failure_of(Run run) {
  try {
    run();
  } catch (const HarnessFailure& e) {
    return e.what();
  }
  return "";
}

// "what: the system's text for error".
std::string system_failure(const std::string& what, int error);

// fork(), tried again for up to about five seconds while the system has no
// room for another process for the moment (EAGAIN, as on a loaded machine
// or under a limit of processes); -1 with errno set when it still fails.
pid_t fork_patiently();

// The pipe through which a child that could not start the program tells
// its parent which step failed and why. Its writing side is closed by a
// successful exec, so that it stays empty when the program runs; the
// program's own exit statuses, 127 included, are then its own.
class StartReport {
 public:
  StartReport();
  ~StartReport();
  StartReport(const StartReport&) = delete;
  StartReport& operator=(const StartReport&) = delete;

  // Why the pipe could not be made ("" when it was).
  const std::string& problem() const { return problem_; }

  // In the child: sends the step (text made before the fork) and errno,
  // then ends the child with status 127. Uses only async-signal-safe calls.
  [[noreturn]] void failed(const char* step) const noexcept;

  // In the parent, right after the fork: closes its copy of the writing
  // side.
  void parent_side();

  // In the parent, once the child has ended: "" when the program was
  // started, or "step: reason".
  std::string read();

 private:
  int fds_[2] = {-1, -1};
  std::string problem_;
};

// waitpid(pid, status, options), again when a signal interrupts it. Gives
// what waitpid gives (0 with WNOHANG while the child runs); on failure -1
// with problem naming the child and the reason.
pid_t wait_child(pid_t pid, int& status, int options, std::string& problem);

// The lines in which a sanitizer reports that it broke down itself (its
// fatal error when it cannot stop the program's threads to look for leaks,
// because ptrace is refused or no thread can be started; a refused map of
// its own memory), or "" when a program's standard error has none: a
// failure of the machine the test runs on, not a finding about the program.
std::string sanitizer_breakdown(const std::string& err);

// The message with which a test fails on such a breakdown.
std::string environment_failure(const std::string& program, const std::string& breakdown);

// Throws HarnessFailure with the environment failure when err holds a
// sanitizer's breakdown.
void check_sanitizer(const std::string& program, const std::string& err);

}  // namespace test_process

}  // namespace aggregate::detail
