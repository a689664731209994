#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

namespace aggregate::detail {

namespace test_process {

std::string system_failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

pid_t fork_patiently() {
  // Waits of 20 ms doubling up to 1 s: about 5 s in all.
  auto wait = std::chrono::milliseconds(20);
  auto waited = std::chrono::milliseconds(0);
  for (;;) {
    const pid_t pid = ::fork();
    if (pid >= 0 || errno != EAGAIN || waited >= std::chrono::seconds(5)) return pid;
    std::this_thread::sleep_for(wait);
    waited += wait;
    wait = std::min(wait * 2, std::chrono::milliseconds(1000));
    errno = EAGAIN;
  }
}

namespace {

// What a child sends: errno, then the step's text.
struct StartFailure {
  int error;
  char step[500];
};

}  // namespace

StartReport::StartReport() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) {
    problem_ = system_failure("cannot make the pipe that tells a failed start", errno);
    fds_[0] = fds_[1] = -1;
  }
}

StartReport::~StartReport() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void StartReport::failed(const char* step) const noexcept {
  StartFailure f{};
  f.error = errno;
  std::size_t n = 0;
  for (; step[n] != '\0' && n + 1 < sizeof f.step; ++n) f.step[n] = step[n];
  if (fds_[1] >= 0) (void)!::write(fds_[1], &f, sizeof f.error + n);
  ::_exit(127);
}

void StartReport::parent_side() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

std::string StartReport::read() {
  if (fds_[0] < 0) return "";
  // The child has ended: whatever it sent is in the pipe already, and the
  // read must not wait for another child that holds the writing side for
  // a moment (a fork of another thread before its exec).
  ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  StartFailure f{};
  ssize_t got;
  do {
    got = ::read(fds_[0], &f, sizeof f);
  } while (got < 0 && errno == EINTR);
  if (got < static_cast<ssize_t>(sizeof f.error)) return "";
  return system_failure(std::string(f.step, static_cast<std::size_t>(got) - sizeof f.error),
                        f.error);
}

pid_t wait_child(pid_t pid, int& status, int options, std::string& problem) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, options);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    problem = system_failure("cannot wait for the child " + std::to_string(pid), errno);
    return -1;
  }
}

std::string sanitizer_breakdown(const std::string& err) {
  // LeakSanitizer's "has encountered a fatal error" with the hints after
  // it, and the runtime's report of a refused map of its own memory
  // ("ERROR: AddressSanitizer failed to allocate 0x... bytes of ...
  // (error code: 12)").
  static const std::regex breakdown(
      R"([A-Za-z]+Sanitizer has encountered a fatal error|ERROR: [A-Za-z]+Sanitizer failed to (de)?allocate .*\(error code: [0-9]+\))");
  std::istringstream lines(err);
  std::string line, found;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, breakdown)) inside = true;
    if (inside) found += line + "\n";
  }
  return found;
}

std::string environment_failure(const std::string& program, const std::string& breakdown) {
  return "environment failure, not a fault of " + program +
         ": its sanitizer could not do its own work on this machine (ptrace refused, no room "
         "for its thread or its memory), so the run says nothing about the program:\n" +
         breakdown;
}

void check_sanitizer(const std::string& program, const std::string& err) {
  if (const std::string b = sanitizer_breakdown(err); !b.empty())
    throw HarnessFailure(environment_failure(program, b));
}

}  // namespace test_process

}  // namespace aggregate::detail
