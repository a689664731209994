// Preloaded into a run of the program by the end-to-end tests, to make its
// files fail the way disks, file systems and operators make them fail:
//
// - AGGREGATE_FAIL_CLOSE=PATH: the close of the file PATH names fails with
//   EIO, the way a network file system or a failing disk reports at the
//   last moment that data did not reach the file.
// - AGGREGATE_FAIL_CLOSE_NEW_IN=DIR: the same for every regular file in the
//   folder DIR that the run itself created (named or not).
// - AGGREGATE_NO_TMPFILE=1: files without a name (O_TMPFILE) are refused
//   with EOPNOTSUPP, as on a file system that does not offer them.
// - AGGREGATE_KILL_AT_WRITE=N: the process is killed (SIGKILL) once it has
//   written N bytes to regular files other than its standard streams, the
//   bytes up to the N-th written.
// - AGGREGATE_STOP_AT_WRITE=NAME:N: the process stops itself (SIGSTOP)
//   right after its N-th write to a file named NAME (in any folder), or,
//   when NAME ends with '/', to any file in the folder NAME (temporary and
//   unnamed files included), so that a test acts on it at that very point,
//   however loaded the machine; it goes on when continued (SIGCONT).
//
// A failing close releases the descriptor all the same, as the system does.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace {

template <typename F>
F next_function(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using close_function = int (*)(int);
using open_function = int (*)(const char*, int, ...);
using write_function = ssize_t (*)(int, const void*, size_t);

// Whether fd is connected to the named file (same device and inode).
bool is_file(int fd, const char* path) {
  struct stat target {};
  struct stat open_file {};
  if (::stat(path, &target) != 0 || ::fstat(fd, &open_file) != 0) return false;
  return target.st_dev == open_file.st_dev && target.st_ino == open_file.st_ino;
}

// The files of DIR when the program started.
struct Folder {
  std::string path;  // resolved
  std::set<ino_t> at_start;
};
Folder* watched_folder() {
  static Folder* folder = [] () -> Folder* {
    const char* dir = std::getenv("AGGREGATE_FAIL_CLOSE_NEW_IN");
    if (dir == nullptr) return nullptr;
    char resolved[PATH_MAX];
    if (::realpath(dir, resolved) == nullptr) return nullptr;
    auto* f = new Folder{resolved, {}};
    if (DIR* d = ::opendir(resolved)) {
      while (const dirent* e = ::readdir(d)) f->at_start.insert(e->d_ino);
      ::closedir(d);
    }
    return f;
  }();
  return folder;
}

// Whether fd is a regular file in the watched folder that the run created.
bool is_new_in_folder(int fd) {
  Folder* f = watched_folder();
  if (f == nullptr) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || f->at_start.count(st.st_ino) != 0) {
    return false;
  }
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(proc, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const std::string prefix = f->path + "/";
  return std::strncmp(path, prefix.c_str(), prefix.size()) == 0 &&
         std::strchr(path + prefix.size(), '/') == nullptr;
}

// Loaded before main, while the folder still holds only what it held.
[[gnu::constructor]] void note_folder() { (void)watched_folder(); }

long long written_to_files = 0;

// The file name and count of AGGREGATE_STOP_AT_WRITE, or none.
struct StopAt {
  std::string name;
  long long n = 0;
};
const StopAt* stop_at() {
  static const StopAt* stop = [] () -> StopAt* {
    const char* v = std::getenv("AGGREGATE_STOP_AT_WRITE");
    const char* colon = v == nullptr ? nullptr : std::strrchr(v, ':');
    if (colon == nullptr) return nullptr;
    return new StopAt{std::string(v, static_cast<std::size_t>(colon - v)), std::atoll(colon + 1)};
  }();
  return stop;
}
std::atomic<long long> writes_to_stop_file{0};

// Stops the process after the N-th write to the file that fd names.
void stop_if_asked(int fd) {
  const StopAt* stop = stop_at();
  if (stop == nullptr) return;
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t len = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (len <= 0) return;
  link[len] = '\0';
  const char* slash = std::strrchr(link, '/');
  if (slash == nullptr) return;
  const bool folder = !stop->name.empty() && stop->name.back() == '/';
  const std::string_view here = folder ? std::string_view(link, static_cast<std::size_t>(slash - link) + 1)
                                       : std::string_view(slash + 1);
  if (here != stop->name) return;
  if (++writes_to_stop_file == stop->n) ::raise(SIGSTOP);
}

}  // namespace

extern "C" int close(int fd) {
  const char* path = std::getenv("AGGREGATE_FAIL_CLOSE");
  const bool fail = (path != nullptr && is_file(fd, path)) || is_new_in_folder(fd);
  const int r = next_function<close_function>("close")(fd);
  if (fail && r == 0) {
    errno = EIO;
    return -1;
  }
  return r;
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("AGGREGATE_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return next_function<open_function>("open")(path, flags, mode);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static const char* limit_text = std::getenv("AGGREGATE_KILL_AT_WRITE");
  const auto next = next_function<write_function>("write");
  struct stat st {};
  if (fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return next(fd, buf, count);
  if (limit_text == nullptr) {
    const ssize_t n = next(fd, buf, count);
    if (n > 0) stop_if_asked(fd);
    return n;
  }
  const long long limit = std::atoll(limit_text);
  if (written_to_files + static_cast<long long>(count) < limit) {
    const ssize_t n = next(fd, buf, count);
    if (n > 0) written_to_files += n;
    return n;
  }
  const auto part = static_cast<size_t>(limit - written_to_files);
  size_t done = 0;
  while (done < part) {
    const ssize_t n = next(fd, static_cast<const char*>(buf) + done, part - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::kill(::getpid(), SIGKILL);
  return -1;
}
