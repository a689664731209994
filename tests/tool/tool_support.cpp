#include "tool_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace aggregate::detail {

namespace tool_test {

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string t = (fs::temp_directory_path() / "aggtool-test-XXXXXX").string();
  if (::mkdtemp(t.data()) == nullptr) std::abort();
  path = t;
  // Reachable by an unprivileged run.
  fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {

// A copy of a program in a folder that everyone may enter, for runs as
// nobody (the build may lie under a private folder).
std::string reachable_copy(const std::string& program) {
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

void drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return;
    into.append(buf, static_cast<std::size_t>(r));
  }
}

}  // namespace

Result run(const std::string& program, const Launch& launch) {
  std::string exe = program;
  const bool drop = launch.unprivileged && ::geteuid() == 0;
  if (drop) exe = reachable_copy(program);
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) std::abort();
  int pty_master = -1, pty_slave = -1;
  if (launch.stderr_on_terminal) {
    if (::openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) std::abort();
    err_pipe[0] = pty_master;
    err_pipe[1] = pty_slave;
  } else if (::pipe(err_pipe) != 0) {
    std::abort();
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(126);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(127);
    if (launch.file_size_limit >= 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit l{static_cast<rlim_t>(launch.file_size_limit), static_cast<rlim_t>(launch.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    std::vector<char*> argv = {exe.data()};
    std::vector<std::string> args = launch.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!launch.stdin_bytes.empty()) (void)!::write(in_pipe[1], launch.stdin_bytes.data(), launch.stdin_bytes.size());
  ::close(in_pipe[1]);
  ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  Result r;
  bool signalled = false;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    drain(out_pipe[0], r.out);
    drain(err_pipe[0], r.err);
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (!signalled && launch.when && launch.when()) {
      ::kill(pid, launch.signal);
      signalled = true;
    }
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        launch.timeout_seconds)
      ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drain(out_pipe[0], r.out);
  drain(err_pipe[0], r.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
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
  write_file(dir / "input_.dat", "title\r\n" + values + "\r\nout.dat\r\n");
  Launch s;
  s.cwd = dir.path.string();
  s.stdin_bytes = "\n\n";
  const Result r = run(AGGREGATE_EXE, s);
  return {read_file(dir / "out.dat"), r.out};
}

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
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    if (!std::regex_match(f, lock)) names.insert(f);
  }
  return names;
}

std::string all_bytes(const std::string& dir) {
  std::string s;
  for (const std::string& f : files_in(dir))
    if (f.size() > 4 && f.substr(f.size() - 4) == ".dat") s += f + "\n" + read_file(dir + "/" + f);
  return s;
}

}  // namespace tool_test

}  // namespace aggregate::detail
