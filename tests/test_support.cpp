#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace aggregate::detail {

namespace test_support {

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "aggregate-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + templ);
  path = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leave nothing read-only behind that would stop the removal.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
  f.close();
  if (!f) ADD_FAILURE() << test_process::system_failure("the test cannot write " + p.string(), errno);
}

std::string values_line(const ConsoleValues& c) {
  std::ostringstream s;
  s << c.npart << " " << c.nsamp << " " << c.kf << " " << c.df << " " << c.mode << " " << c.seed;
  return s.str();
}

void PrintTo(const ConsoleValues& c, std::ostream* os) { *os << "settings '" << values_line(c) << "'"; }

void write_input(const std::filesystem::path& dir, const std::string& title,
                 const std::string& values, const std::string& name) {
  write_file(dir / "input_.dat", title + "\r\n" + values + "\r\n" + name + "\r\n");
}

namespace {

// A run that drops to "nobody" must still reach the program, but the build
// may lie under a directory that only its owner may enter (a clone in a
// private temporary directory): such runs start a copy kept in a directory
// that everyone may enter, made once per program and removed at exit.
struct ReachableCopies {
  std::filesystem::path dir;
  std::vector<std::pair<std::string, std::string>> copies;  // program, copy
  ~ReachableCopies() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::string reachable_copy(const std::string& program) {
  namespace fs = std::filesystem;
  static ReachableCopies r;
  for (const auto& [from, to] : r.copies) {
    if (from == program) return to;
  }
  if (r.dir.empty()) {
    std::string templ = (fs::temp_directory_path() / "aggregate-exe-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make the folder " + templ);
    r.dir = templ;
    fs::permissions(r.dir, fs::perms::others_read | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
  }
  const fs::path to = r.dir / ("program-" + std::to_string(r.copies.size()));
  fs::copy_file(program, to);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  r.copies.emplace_back(program, to.string());
  return to.string();
}

}  // namespace

namespace {

using test_process::StartReport;

// A run that could not be started or waited for: the test ends with the
// reason (no status 0 for a run that never happened).
[[noreturn]] void harness_failure(const std::string& why) {
  throw test_process::HarnessFailure("the test could not run the program: " + why);
}

// The pipes of the three standard streams and the terminal; all closed
// when it goes.
struct Streams {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int terminal = -1;
  std::string terminal_name;
  ~Streams() {
    for (int* p : {in, out, err})
      for (int k = 0; k < 2; ++k) close_end(p[k]);
    close_end(terminal);
  }
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // "" when every pipe is there, else the reason.
  std::string open(const RunOptions& options) {
    for (int* p : {in, out, err})
      if (::pipe(p) != 0) return test_process::system_failure("cannot make a pipe", errno);
    if (options.close_stdout_early) close_end(out[0]);  // its very first write meets no reader
    if (options.nonblocking_pipes) {
      ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
      ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
      ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    }
    if (options.terminal == RunOptions::Terminal::none) return "";
    // The side of the terminal that the test reads; the program opens the
    // other by its name.
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
      return test_process::system_failure("cannot open a pseudo-terminal", errno);
    terminal_name = ::ptsname(terminal);
    const winsize size{24, 80, 0, 0};
    ::ioctl(terminal, TIOCSWINSZ, &size);
    return "";
  }
};

// The texts of the child's steps, made before the fork (the child only
// calls async-signal-safe functions, and sends the text of a step that
// fails).
struct ChildSteps {
  std::string drop = "drop to the user nobody (setgroups, setgid, setuid)";
  std::string chdir, out_file, err_file, terminal, dup = "connect the standard streams (dup2)",
                                                   limit = "set a limit of the program (setrlimit)",
                                                   exec;
  ChildSteps(const std::filesystem::path& dir, const RunOptions& o, const std::string& exe,
             const std::string& terminal_name)
      : chdir("change to the folder " + dir.string()),
        out_file("open " + o.stdout_path + " as standard output"),
        err_file("open " + o.stderr_path + " as standard error"),
        terminal("open the terminal " + terminal_name),
        exec("execute " + exe) {}
};

void dup_or_fail(int fd, int to, const ChildSteps& s, const StartReport& report) {
  if (::dup2(fd, to) < 0) report.failed(s.dup.c_str());
}

void open_onto(const std::string& path, int to, const std::string& step, const ChildSteps& s,
               const StartReport& report) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) report.failed(step.c_str());
  dup_or_fail(fd, to, s, report);
  ::close(fd);
}

void limit_or_fail(int resource, long long bytes, const ChildSteps& s, const StartReport& report) {
  if (bytes < 0) return;
  const rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (::setrlimit(resource, &lim) != 0) report.failed(s.limit.c_str());
}

// Connects the child's standard streams as the options ask.
void connect_streams(const RunOptions& o, const Streams& st, const ChildSteps& s,
                     const StartReport& report) {
  if (o.close_stdin) {
    ::close(STDIN_FILENO);
  } else {
    dup_or_fail(st.in[0], STDIN_FILENO, s, report);
  }
  if (o.close_stdout) {
    ::close(STDOUT_FILENO);
  } else if (!o.stdout_path.empty()) {
    open_onto(o.stdout_path, STDOUT_FILENO, s.out_file, s, report);
  } else {
    dup_or_fail(st.out[1], STDOUT_FILENO, s, report);
  }
  if (o.close_stderr) {
    ::close(STDERR_FILENO);
  } else if (!o.stderr_path.empty()) {
    open_onto(o.stderr_path, STDERR_FILENO, s.err_file, s, report);
  } else {
    dup_or_fail(st.err[1], STDERR_FILENO, s, report);
  }
  if (st.terminal >= 0) {
    const int tty = ::open(st.terminal_name.c_str(), O_RDWR | O_NOCTTY);
    if (tty < 0) report.failed(s.terminal.c_str());
    termios t{};
    ::tcgetattr(tty, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(tty, TCSANOW, &t);
    dup_or_fail(tty, STDERR_FILENO, s, report);
    if (o.terminal == RunOptions::Terminal::both_outputs) dup_or_fail(tty, STDOUT_FILENO, s, report);
    ::close(tty);
  }
  for (const int* p : {st.in, st.out, st.err})
    for (int k = 0; k < 2; ++k)
      if (p[k] > STDERR_FILENO) ::close(p[k]);
}

[[noreturn]] void child(const std::filesystem::path& dir, const RunOptions& o,
                        const std::string& exe, const Streams& st, const ChildSteps& s,
                        const StartReport& report) {
  if (o.unprivileged && ::geteuid() == 0) {
    // Root's supplementary groups go too, or group permissions would
    // still let the run in.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      report.failed(s.drop.c_str());
  }
  if (::chdir(dir.c_str()) != 0) report.failed(s.chdir.c_str());
  connect_streams(o, st, s, report);
  for (const std::string& v : o.environment) ::putenv(const_cast<char*>(v.c_str()));
  limit_or_fail(RLIMIT_FSIZE, o.file_size_limit, s, report);
  limit_or_fail(RLIMIT_AS, o.address_space_limit, s, report);
  // The program must survive a closed pipe or a size limit however its
  // parent was set up.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  ::execl(exe.c_str(), "aggregate", static_cast<char*>(nullptr));
  report.failed(s.exec.c_str());
}

// Feeds standard input as the program reads it and collects both outputs,
// all three served together so that no side blocks the other, until both
// outputs are closed or the time is up.
void serve(pid_t pid, const RunOptions& options, Streams& st, RunResult& r,
           std::chrono::steady_clock::time_point deadline) {
  const auto hold = std::chrono::duration<double>(options.hold_seconds);
  if (options.hold_seconds > 0) std::this_thread::sleep_for(hold);
  std::size_t fed = 0;
  if (options.stdin_bytes.empty()) Streams::close_end(st.in[1]);
  // When the first bytes of standard output arrived, for a kill after them.
  std::optional<std::chrono::steady_clock::time_point> first_output;
  bool killed = false;
  int& out_fd = st.out[0];
  int& err_fd = st.err[0];
  int& in_fd = st.in[1];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      return;
    }
    const bool kill_pending = options.kill_after_output_seconds > 0 && !killed;
    if (kill_pending && first_output &&
        now - *first_output >= std::chrono::duration<double>(options.kill_after_output_seconds)) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), kill_pending ? 20 : 1000))) < 0)
      continue;  // interrupted: look again
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? out_fd : err_fd;
      if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        Streams::close_end(fd);
      } else {
        if (k == 0 && !first_output) first_output = std::chrono::steady_clock::now();
        (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_fd, options.stdin_bytes.data() + fed,
                                options.stdin_bytes.size() - fed);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n <= 0 || fed == options.stdin_bytes.size()) {
        Streams::close_end(in_fd);
        if (options.hold_seconds > 0) std::this_thread::sleep_for(hold);
      }
    }
  }
}

// Waits for the end of the run; both streams may be gone while the program
// still runs, so the time bound holds for the wait as well. "" or why the
// wait failed.
std::string wait_for_end(pid_t pid, RunResult& r, std::chrono::steady_clock::time_point deadline) {
  int wstatus = 0;
  std::string problem;
  for (;;) {
    const pid_t got = test_process::wait_child(pid, wstatus, WNOHANG, problem);
    if (got < 0) return problem;
    if (got == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      if (test_process::wait_child(pid, wstatus, 0, problem) < 0) return problem;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return "";
}

}  // namespace

RunResult run_aggregate(const std::filesystem::path& dir, const RunOptions& options) {
  RunResult r;
  std::string exe = options.executable.empty() ? AGGREGATE_EXE : options.executable;
  if (options.unprivileged && ::geteuid() == 0) exe = reachable_copy(exe);
  Streams streams;
  if (const std::string problem = streams.open(options); !problem.empty())
    harness_failure(problem + " for a run of " + exe);
  StartReport report;
  if (!report.problem().empty()) harness_failure(report.problem());
  const ChildSteps steps(dir, options, exe, streams.terminal_name);
  const pid_t pid = test_process::fork_patiently();
  if (pid < 0) harness_failure(test_process::system_failure("cannot fork to run " + exe, errno));
  if (pid == 0) child(dir, options, exe, streams, steps, report);
  report.parent_side();
  Streams::close_end(streams.in[0]);
  Streams::close_end(streams.out[1]);
  Streams::close_end(streams.err[1]);
  if (streams.terminal >= 0) {
    // What the terminal receives is read in place of the error pipe; once
    // the program has gone, reading it fails instead of ending.
    Streams::close_end(streams.err[0]);
    std::swap(streams.err[0], streams.terminal);
  }
  ::signal(SIGPIPE, SIG_IGN);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(options.timeout_seconds));
  serve(pid, options, streams, r, deadline);
  if (const std::string problem = wait_for_end(pid, r, deadline); !problem.empty())
    harness_failure(problem + " (a run of " + exe + ")");
  if (const std::string failed = report.read(); !failed.empty())
    harness_failure("the child could not start the program: " + failed);
  test_process::check_sanitizer(exe, r.err);
  return r;
}

namespace {

std::string regex_quoted(const std::string& text) {
  std::string q;
  for (char ch : text) {
    if (ch != '\0' && std::strchr(".^$|()[]{}*+?\\", ch) != nullptr) q += '\\';
    q += ch;
  }
  return q;
}

}  // namespace

std::string complete_output(const std::string& values) {
  ScratchDir dir;
  write_input(dir.path, "chain", values, "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir / "out.dat");
}

void expect_failure(const RunResult& r, const std::string& source, int unit,
                    const std::string& file, const std::string& message) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  const std::string stream =
      unit < 0 ? ""
               : " \\(unit = " + std::to_string(unit) +
                     (file.empty() ? "" : ", file = '" + regex_quoted(file) + "'") + "\\)";
  const std::string position = "At line [0-9]+ of file " + source + stream + "\n";
  EXPECT_TRUE(std::regex_match(r.err, std::regex(position + "Aggregate runtime error: [^\n]*\n")))
      << r.err;
  const std::size_t first_end = r.err.find('\n');
  EXPECT_EQ(first_end == std::string::npos ? "" : r.err.substr(first_end + 1),
            "Aggregate runtime error: " + message + "\n");
}

std::vector<Point3> read_coordinates(const std::filesystem::path& p) {
  const std::string text = read_file(p);
  std::vector<Point3> points;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos || end - pos != 60) {
      ADD_FAILURE() << "malformed record at byte " << pos << " of " << p;
      break;
    }
    const std::string rec = text.substr(pos, 60);
    EXPECT_EQ(rec.substr(0, 4), "  1.");
    EXPECT_EQ(rec.substr(46), "  1.000  1.000");
    points.push_back(Point3{std::strtof(rec.substr(4, 14).c_str(), nullptr),
                            std::strtof(rec.substr(18, 14).c_str(), nullptr),
                            std::strtof(rec.substr(32, 14).c_str(), nullptr)});
    pos = end + 2;
  }
  return points;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<std::string> with_file_failures(const std::vector<std::string>& settings) {
  // A program built with AddressSanitizer would refuse a library loaded
  // ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {
      "LD_PRELOAD=" + std::string(AGGREGATE_FAILURE_SHIM),
      "ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
          "verify_asan_link_order=0"};
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool makes_unnamed_files(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace test_support

}  // namespace aggregate::detail
