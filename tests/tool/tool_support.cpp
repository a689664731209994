/*
 * Runs a program as a child process and gathers what it printed, how it ended and what it left in
 * its folder, so that a test can check them. Pipes and texts are made first; then the process
 * forks, the child sets itself up and executes the program, and the parent feeds it and polls it
 * until it ends. A run that could not be started or watched throws instead of giving a result. The
 * remaining functions read a run's folder back into rows and strings that tests compare, leaving
 * out run times and lock files where these would differ between equal runs.
 */
#include "tool_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"

namespace aggregate::detail {

namespace tool_test {

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string t = (fs::temp_directory_path() / "aggtool-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in t, so path may be taken from t only after this
  // call.
  if (::mkdtemp(t.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + t);
  path = t;
  // Reachable by an unprivileged run.
  fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
}

Scratch::~Scratch() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor; what could not
  // be removed stays behind.
  fs::remove_all(path, ec);
}

// A file that cannot be opened reads as "", just like an empty one, so load() of a folder without
// a manifest gives an empty Manifest and no error.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  // Closed before the check because buffered bytes may reach the disk only here, and a full disk
  // would otherwise go unnoticed.
  f.close();
  if (!f) ADD_FAILURE() << test_process::system_failure("the test cannot write " + path, errno);
}

namespace {

// A copy of a program in a folder that everyone may enter, for runs as
// nobody (the build may lie under a private folder).
std::string reachable_copy(const std::string& program) {
  // Static, so the copy is made once per file name and serves later runs too; the folder goes when
  // the test process exits.
  static Scratch dir;
  const std::string to = dir / fs::path(program).filename().string();
  std::error_code ec;
  if (!fs::exists(to, ec)) {
    fs::copy_file(program, to);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  }
  return to;
}

// Takes what is there now and returns at end of file or at any error but EINTR. The descriptor
// must be non-blocking: EAGAIN is what ends the loop while the child is still running but silent.
void drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    into.append(buf, static_cast<std::size_t>(r));
  }
}

void close_end(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marked as closed, so a second call, or the destructor of Pipes, cannot close a number that has
  // since been given to another descriptor.
  fd = -1;
}

// The run's pipes (or the terminal in place of standard error's pipe), all
// closed when it goes.
struct Pipes {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  ~Pipes() {
    for (int* p : {in, out, err})
      for (int k = 0; k < 2; ++k) close_end(p[k]);
  }
  // "" when all are there, else the reason.
  std::string open(bool terminal) {
    if (::pipe(out) != 0 || ::pipe(in) != 0) return test_process::system_failure("cannot make a pipe", errno);
    if (terminal) {
      // The controlling side lands in err[0] and the terminal side in err[1], matching the read
      // and write ends of a pipe, so later code need not tell the two cases apart.
      if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
        return test_process::system_failure("cannot open a pseudo-terminal", errno);
    } else if (::pipe(err) != 0) {
      return test_process::system_failure("cannot make a pipe", errno);
    }
    return "";
  }
};

// The child's environment: the test's, with the failure library and its
// stop when a stop is asked for.
std::vector<std::string> environment_of(const Launch& launch) {
  std::vector<std::string> env;
  if (!launch.stop_at_write.empty()) {
    // A program built with AddressSanitizer would refuse a library loaded
    // ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env = {"LD_PRELOAD=" + std::string(AGGREGATE_FAILURE_SHIM),
           "ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
               "verify_asan_link_order=0",
           "AGGREGATE_STOP_AT_WRITE=" + launch.stop_at_write};
  }
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    // The name keeps its "=": "PATH=/bin" gives "PATH=", which does not match an entry for
    // "PATH2=". Variables set above thus win over the inherited ones, and no name appears twice.
    const std::string name = v.substr(0, v.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& o) { return o.rfind(name, 0) == 0; }))
      env.push_back(v);
  }
  return env;
}

// The texts of the child's steps, made before the fork: the child only
// calls async-signal-safe functions and sends the text of a step that
// fails.
struct ChildSteps {
  std::string drop = "drop to the user nobody (setgroups, setgid, setuid)";
  std::string chdir, limit = "set the file size limit (setrlimit)",
                     dup = "connect the standard streams (dup2)", exec;
};

[[noreturn]] void child(const Launch& launch, bool drop, const std::string& exe,
                        const std::vector<char*>& argv, const std::vector<char*>& envp,
                        const Pipes& p, const ChildSteps& s, const test_process::StartReport& report) {
  // The order matters: once setuid has given up root, the groups could no longer be changed. The
  // folder below is then entered with the lowered rights.
  if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    report.failed(s.drop.c_str());
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) report.failed(s.chdir.c_str());
  if (launch.file_size_limit >= 0) {
    // An ignored signal stays ignored across execve, so a write beyond the limit fails with EFBIG
    // in the program instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit l{static_cast<rlim_t>(launch.file_size_limit), static_cast<rlim_t>(launch.file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &l) != 0) report.failed(s.limit.c_str());
  }
  if (::dup2(p.in[0], 0) < 0 || ::dup2(p.out[1], 1) < 0 || ::dup2(p.err[1], 2) < 0)
    report.failed(s.dup.c_str());
  // If the child kept the write end of its own input, it would never see end of file there.
  // Numbers 0 to 2 are spared because they are now the standard streams.
  for (const int* pipe : {p.in, p.out, p.err})
    for (int k = 0; k < 2; ++k)
      if (pipe[k] > 2) ::close(pipe[k]);
  ::execve(exe.c_str(), argv.data(), envp.data());
  // Reached only when execve failed, since on success it does not return.
  report.failed(s.exec.c_str());
}

// At the run's stop after the write it was asked to stop at: calls
// while_paused, sends the signal asked for, and lets the run go on.
void at_stop(pid_t pid, const Launch& launch, Result& r) {
  r.stopped_at_write = true;
  if (launch.while_paused) launch.while_paused();
  // Sent while the run is still stopped: a signal that can be caught stays pending and is
  // delivered as the run resumes, before it gets any further.
  if (launch.signal_at_stop != 0) ::kill(pid, launch.signal_at_stop);
  ::kill(pid, SIGCONT);
}

// Feeds standard input, collects both outputs and watches the run until
// it ends; "" or why the run could not be watched.
std::string watch(pid_t pid, const Launch& launch, Pipes& p, Result& r, int& status, bool& ended) {
  // Each pass feeds what the input pipe takes, empties both outputs and asks for the child's state
  // without waiting. Leaving an output undrained could block a child that fills its pipe, and the
  // run would then last until the timeout.
  std::size_t fed = 0;
  bool signalled = false;
  const auto start = std::chrono::steady_clock::now();
  std::string problem;
  for (;;) {
    if (p.in[1] >= 0 && fed < launch.stdin_bytes.size()) {
      const ssize_t n = ::write(p.in[1], launch.stdin_bytes.data() + fed, launch.stdin_bytes.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // Mostly EPIPE, from a program that has closed its input: the rest is dropped and the run
      // goes on.
      if (n < 0 && errno != EAGAIN && errno != EINTR) close_end(p.in[1]);
    }
    // Closing gives the program its end of file; with no input to send this happens in the first
    // pass.
    if (fed == launch.stdin_bytes.size()) close_end(p.in[1]);
    drain(p.out[0], r.out);
    drain(p.err[0], r.err);
    const pid_t w = test_process::wait_child(pid, status, WNOHANG | WUNTRACED, problem);
    if (w == pid && WIFSTOPPED(status)) {
      // Only the first stop is answered, and only if one was asked for. Any other stop is not
      // resumed here, so the timeout still bounds such a run.
      if (!launch.stop_at_write.empty() && !r.stopped_at_write) at_stop(pid, launch, r);
      continue;
    }
    if (w < 0 || w == pid) {  // a child that cannot be waited for is not signalled either
      // Tells the Reaper in run() to keep its hands off: a collected pid may already belong to
      // another process.
      ended = true;
      return w < 0 ? problem : "";
    }
    if (!signalled && launch.when && launch.when()) {
      ::kill(pid, launch.signal);
      signalled = true;
    }
    if (!r.timed_out && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                            launch.timeout_seconds) {
      // The loop goes on after the kill so that the child is still collected and its last output
      // read; the flag keeps the kill from being repeated.
      r.timed_out = true;
      ::kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

[[noreturn]] void harness_failure(const std::string& why) {
  throw test_process::HarnessFailure("the test could not run the program: " + why);
}

// Ends and collects the run if the test leaves run() early (a failed check
// or a throw in a callback), so that no run outlives its test.
struct Reaper {
  pid_t pid;
  bool ended = false;
  ~Reaper() {
    if (ended) return;
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    int status = 0;
    std::string problem;
    test_process::wait_child(pid, status, 0, problem);
  }
};

}  // namespace

// Everything the child needs is built before the fork, as it may not allocate afterwards. A
// program that ran gives a Result even if it failed, was killed or timed out; trouble in starting
// or watching it throws HarnessFailure.
Result run(const std::string& program, const Launch& launch) {
  std::string exe = program;
  // Only root can change user, so for other users the request has no effect and the program runs
  // as they are.
  const bool drop = launch.unprivileged && ::geteuid() == 0;
  if (drop) exe = reachable_copy(program);
  Result r;
  Pipes p;
  if (const std::string problem = p.open(launch.stderr_on_terminal); !problem.empty())
    harness_failure(problem + " for a run of " + exe);
  test_process::StartReport report;
  if (!report.problem().empty()) harness_failure(report.problem());
  ChildSteps steps;
  steps.chdir = "change to the folder " + launch.cwd;
  steps.exec = "execute " + exe;
  std::vector<std::string> args = launch.args;
  // argv and envp point into exe, args and env, which must therefore stay unchanged until the
  // fork.
  std::vector<char*> argv = {exe.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment_of(launch);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = test_process::fork_patiently();
  if (pid < 0) harness_failure(test_process::system_failure("cannot fork to run " + exe, errno));
  if (pid == 0) child(launch, drop, exe, argv, envp, p, steps, report);
  // Declared after the pipes and so destroyed before them: on an early exit the child is killed
  // and collected first.
  Reaper reaper{pid};
  report.parent_side();
  // The parent drops the child's ends. While it held the read end of the input, writing to a
  // program that has gone would not fail with EPIPE.
  close_end(p.in[0]);
  close_end(p.out[1]);
  close_end(p.err[1]);
  ::fcntl(p.in[1], F_SETFL, O_NONBLOCK);
  ::fcntl(p.out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(p.err[0], F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);  // a program that does not read its input
  int status = 0;
  const std::string problem = watch(pid, launch, p, r, status, reaper.ended);
  // Catches what the child wrote between the last drain in watch() and its end.
  drain(p.out[0], r.out);
  drain(p.err[0], r.err);
  if (!problem.empty()) harness_failure(problem + " (a run of " + exe + ")");
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // The report, not the exit status, decides whether the start failed, so a program that itself
  // exits with 127 keeps that status.
  if (const std::string failed = report.read(); !failed.empty())
    harness_failure("the child could not start the program: " + failed);
  test_process::check_sanitizer(exe, r.err);
  return r;
}

Result aggtool(const Launch& launch) { return run(AGGTOOL_EXE, launch); }

Result aggtool(std::vector<std::string> args) {
  Launch s;
  s.args = std::move(args);
  return aggtool(s);
}

ConsoleRun console_run(const std::string& values) {
  Scratch dir;
  // The settings are read from the current folder, hence cwd; the lines end in CRLF. The exit
  // status is not passed on, and a missing out.dat shows as empty bytes.
  write_file(dir / "input_.dat", "title\r\n" + values + "\r\nout.dat\r\n");
  Launch s;
  s.cwd = dir.path.string();
  s.stdin_bytes = "\n\n";
  const Result r = run(AGGREGATE_EXE, s);
  return {read_file(dir / "out.dat"), r.out};
}

// Empty cells are kept: "a,,b" gives "a", "", "b", and an empty string gives one empty cell.
// Quotes have no special meaning.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = s.find(sep, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// A final newline adds no extra line and a CR before the newline is dropped: "a\r\n\r\nb\n" gives
// "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(b, e - b);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    b = e + 1;
  }
  return out;
}

// The first line not starting with "#" is the header. Cells are keyed by the column name without
// its unit, so "x [m]" becomes "x"; a row shorter than the header lacks the last keys, and at() on
// those throws.
Manifest load(const std::string& dir, const std::string& base) {
  Manifest m;
  for (const std::string& l : lines(read_file(dir + "/" + base + ".csv"))) {
    if (l.rfind("#", 0) == 0) {
      m.comments.push_back(l);
    } else if (m.header.empty()) {
      m.header = split(l, ',');
    } else {
      const auto cells = split(l, ',');
      std::map<std::string, std::string> row;
      for (std::size_t k = 0; k < cells.size() && k < m.header.size(); ++k)
        row[m.header[k].substr(0, m.header[k].find(" ["))] = cells[k];
      m.rows.push_back(row);
      m.csv_rows.push_back(l);
    }
  }
  for (const std::string& l : lines(read_file(dir + "/" + base + ".jsonl")))
    m.json_rows.push_back(nlohmann::json::parse(l));
  return m;
}

std::vector<std::string> seeds_of(const Manifest& m) {
  std::vector<std::string> s;
  for (const auto& r : m.rows) s.push_back(r.at("seed"));
  return s;
}

// The time cell is emptied, not removed, so the other columns keep their places: with time second,
// "7,0.5,ok" becomes "7,,ok,". The header must have a column starting with "time ".
std::vector<std::string> without_time(const Manifest& m) {
  std::vector<std::string> out;
  const auto at = std::find_if(m.header.begin(), m.header.end(),
                               [](const std::string& h) { return h.rfind("time ", 0) == 0; }) -
                  m.header.begin();
  for (const std::string& row : m.csv_rows) {
    auto cells = split(row, ',');
    cells[at] = "";
    std::string joined;
    for (const auto& c : cells) joined += c + ",";
    out.push_back(joined);
  }
  return out;
}

// Joins comments, header, rows and JSON lines into one string, so two folders can be compared with
// a single equality check.
std::string manifest_without_time(const std::string& dir) {
  const Manifest m = load(dir);
  std::string s;
  for (const std::string& c : m.comments) s += c + "\n";
  for (const std::string& h : m.header) s += h + ",";
  s += "\n";
  for (const std::string& r : without_time(m)) s += r + "\n";
  // The JSON lines as written, their time value blanked.
  static const std::regex time(R"("time":[-+0-9.eE]+)");
  for (const std::string& l : lines(read_file(dir + "/manifest.jsonl")))
    s += std::regex_replace(l, time, "\"time\":_") + "\n";
  return s;
}

std::set<std::string> files_in(const std::string& dir) {
  static const std::regex lock(R"(\.aggtool(\.shard-[0-9]+)?\.lock)");
  // A set sorts the names; directory order is unspecified, and all_bytes() relies on a fixed one
  // to compare folders.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    if (!std::regex_match(f, lock)) names.insert(f);
  }
  return names;
}

std::string all_bytes(const std::string& dir) {
  std::string s;
  // Each file's name precedes its bytes, so a renamed file shows up as a difference too.
  for (const std::string& f : files_in(dir))
    if (f.size() > 4 && f.substr(f.size() - 4) == ".dat") s += f + "\n" + read_file(dir + "/" + f);
  return s;
}

}  // namespace tool_test

}  // namespace aggregate::detail
