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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace aggregate::detail {

namespace test_support {

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "aggregate-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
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
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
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

RunResult run_aggregate(const std::filesystem::path& dir, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) std::abort();
  if (options.close_stdout_early) {
    // Closed before the program starts, so that its very first write meets
    // a pipe without a reader.
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (options.nonblocking_pipes) {
    ::fcntl(in_pipe[0], F_SETFL, ::fcntl(in_pipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
  }
  // The terminal: its side that the test reads, and the name of the side
  // that the program writes.
  int terminal_fd = -1;
  std::string terminal_name;
  if (options.terminal != RunOptions::Terminal::none) {
    terminal_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd < 0 || ::grantpt(terminal_fd) != 0 || ::unlockpt(terminal_fd) != 0) std::abort();
    terminal_name = ::ptsname(terminal_fd);
    const winsize size{24, 80, 0, 0};
    ::ioctl(terminal_fd, TIOCSWINSZ, &size);
  }
  std::string exe = options.executable.empty() ? AGGREGATE_EXE : options.executable;
  if (options.unprivileged && ::geteuid() == 0) exe = reachable_copy(exe);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (options.unprivileged && ::geteuid() == 0) {
      // Root's supplementary groups go too, or group permissions would
      // still let the run in.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(126);
      }
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (options.close_stdin) {
      ::close(STDIN_FILENO);
    } else {
      ::dup2(in_pipe[0], STDIN_FILENO);
    }
    if (options.close_stdout) {
      ::close(STDOUT_FILENO);
    } else if (!options.stdout_path.empty()) {
      const int fd = ::open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, STDOUT_FILENO);
      ::close(fd);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    if (options.close_stderr) {
      ::close(STDERR_FILENO);
    } else if (!options.stderr_path.empty()) {
      const int fd = ::open(options.stderr_path.c_str(), O_WRONLY);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    } else {
      ::dup2(err_pipe[1], STDERR_FILENO);
    }
    if (terminal_fd >= 0) {
      const int tty = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      if (tty < 0) ::_exit(127);
      termios t{};
      ::tcgetattr(tty, &t);
      t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(tty, TCSANOW, &t);
      ::dup2(tty, STDERR_FILENO);
      if (options.terminal == RunOptions::Terminal::both_outputs) ::dup2(tty, STDOUT_FILENO);
      ::close(tty);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    for (const std::string& v : options.environment) ::putenv(const_cast<char*>(v.c_str()));
    if (options.file_size_limit >= 0) {
      const rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    if (options.address_space_limit >= 0) {
      const rlimit lim{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(126);
    }
    // The program must survive a closed pipe or a size limit however its
    // parent was set up.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execl(exe.c_str(), "aggregate", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (terminal_fd >= 0) {
    // What the terminal receives is read in place of the error pipe; once
    // the program has gone, reading it fails instead of ending.
    ::close(err_pipe[0]);
    err_pipe[0] = terminal_fd;
  }
  const auto hold = std::chrono::duration<double>(options.hold_seconds);
  if (options.hold_seconds > 0) std::this_thread::sleep_for(hold);

  // Standard input is written as the program reads it; all three pipes are
  // served together so that no side blocks the other.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_bytes.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(options.timeout_seconds);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  // When the first bytes of standard output arrived, for a kill after them.
  std::optional<std::chrono::steady_clock::time_point> first_output;
  bool killed = false;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const bool kill_pending = options.kill_after_output_seconds > 0 && !killed;
    if (kill_pending && first_output &&
        now - *first_output >= std::chrono::duration<double>(options.kill_after_output_seconds)) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), kill_pending ? 20 : 1000)));
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? out_fd : err_fd;
      if (fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fd);
          fd = -1;
        } else {
          if (k == 0 && !first_output) first_output = std::chrono::steady_clock::now();
          (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_fd, options.stdin_bytes.data() + fed,
                                options.stdin_bytes.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n <= 0 || fed == options.stdin_bytes.size()) {
        ::close(in_fd);
        in_fd = -1;
        if (options.hold_seconds > 0) std::this_thread::sleep_for(hold);
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  // Both streams may be gone while the program still runs: the time bound
  // holds for the wait as well.
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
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
