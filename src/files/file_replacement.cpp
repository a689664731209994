#include "files/file_replacement.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/descriptors.h"

namespace aggregate::detail {

namespace {

// Links followed before giving up, as the system does when it opens a path.
constexpr int link_hops = 40;

// Copies the parts into out; false when they do not fit.
bool join(std::array<char, PATH_MAX>& out, std::string_view a, std::string_view b) {
  if (a.size() + b.size() + 1 > out.size()) return false;
  std::memcpy(out.data(), a.data(), a.size());
  std::memcpy(out.data() + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = '\0';
  return true;
}

// The folder of a path ("." for a bare name) and its last component.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}
std::string_view base_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The letters of a temporary file's name after its last dot.
constexpr std::string_view name_letters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t name_suffix = 6;

// A hidden name beside the target that no file has yet, by a counter and
// the clock; each try is an exclusive creation or link, so a name taken in
// the meantime only costs another try.
bool temp_name(Replacement& r, unsigned attempt) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^
                         (static_cast<unsigned long long>(::getpid()) << 20) ^
                         (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
  std::array<char, name_suffix + 1> suffix{};
  suffix[0] = '.';
  for (std::size_t i = 1; i <= name_suffix; ++i) {
    suffix[i] = name_letters[v % name_letters.size()];
    v /= name_letters.size();
  }
  const std::string_view folder{r.folder.data()};
  const std::string_view base = base_of(r.target.data());
  std::array<char, PATH_MAX> head{};
  if (!join(head, folder, "/.")) return false;
  std::array<char, PATH_MAX> named{};
  if (!join(named, head.data(), base)) return false;
  return join(r.temp, named.data(), std::string_view{suffix.data(), suffix.size()});
}

constexpr unsigned name_attempts = 100;

int create_named(Replacement& r) {
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    if (!temp_name(r, attempt)) return ENAMETOOLONG;
    const int fd = open_retrying(r.temp.data(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      r.fd = fd;
      r.temp_named = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The path under which the process reaches an open descriptor's file.
std::array<char, 32> proc_path(int fd) {
  std::array<char, 32> p{};
  std::snprintf(p.data(), p.size(), "/proc/self/fd/%d", fd);
  return p;
}

// A file without a name in the folder, which only a link made at the end
// puts there. Kept only where that link can be made through /proc.
bool create_unnamed(Replacement& r) {
  const int fd = open_retrying(r.folder.data(), O_TMPFILE | O_WRONLY, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (::stat(proc_path(fd).data(), &st) != 0) {
    ::close(fd);
    return false;
  }
  r.fd = fd;
  r.unnamed = true;
  return true;
}

// Gives the unnamed file a hidden name beside the target.
int link_unnamed(Replacement& r) {
  const auto from = proc_path(r.fd);
  for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
    if (!temp_name(r, attempt)) return ENAMETOOLONG;
    if (::linkat(AT_FDCWD, from.data(), AT_FDCWD, r.temp.data(), AT_SYMLINK_FOLLOW) == 0) {
      r.temp_named = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the unnamed file the target's own name, for a target that did not
// exist: one change of the folder instead of a link and a rename. EEXIST
// when a file has taken that name in the meantime.
int link_unnamed_as_target(Replacement& r) {
  const auto from = proc_path(r.fd);
  if (::linkat(AT_FDCWD, from.data(), AT_FDCWD, r.target.data(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Makes the rename itself durable; a folder that cannot be synced is left
// as the system keeps it.
void sync_folder(const char* folder) {
  const int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool follow_links(const char* path, std::array<char, PATH_MAX>& out) {
  if (!join(out, path, "")) return false;
  for (int hop = 0; hop <= link_hops; ++hop) {
    struct stat st {};
    // A path that cannot be examined is left to the caller's open, which
    // then fails for the same reason.
    if (::lstat(out.data(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::array<char, PATH_MAX> link{};
    const ssize_t n = ::readlink(out.data(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    const std::string_view to{link.data(), static_cast<std::size_t>(n)};
    const std::string_view from{out.data()};
    std::array<char, PATH_MAX> next{};
    if (to.starts_with('/') || from.find('/') == std::string_view::npos) {
      if (!join(next, to, "")) return false;
    } else {
      std::array<char, PATH_MAX> head{};
      if (!join(head, folder_of(from), "/") || !join(next, head.data(), to)) return false;
    }
    out = next;
  }
  return false;
}

int replacement_begin(Replacement& r, const char* target, const struct stat* existing) {
  r = Replacement{};
  if (!join(r.target, target, "") || !join(r.folder, folder_of(target), "")) return ENAMETOOLONG;
  r.target_missing = existing == nullptr;
  if (!create_unnamed(r)) {
    if (const int e = create_named(r); e != 0) return e;
  }
  if (existing != nullptr) {
    struct stat mine {};
    if (::fstat(r.fd, &mine) != 0) {
      const int e = errno;
      replacement_abandon(r);
      return e;
    }
    // Owner and group first: a change of owner clears the set-id bits.
    if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
        ::fchown(r.fd, existing->st_uid, existing->st_gid) != 0) {
      const int e = errno;
      replacement_abandon(r);
      return e;
    }
    if (::fchmod(r.fd, existing->st_mode & 07777) != 0) {
      const int e = errno;
      replacement_abandon(r);
      return e;
    }
  }
  return 0;
}

int replacement_commit(Replacement& r, bool durable) {
  int e = 0;
  // A file system that cannot sync a file says so with EINVAL; the
  // contents are then as safe as it makes them.
  if (durable && ::fsync(r.fd) != 0 && errno != EINVAL) e = errno;
  bool in_place = false;  // named as the target already
  if (e == 0 && r.unnamed && r.target_missing) {
    e = link_unnamed_as_target(r);
    in_place = e == 0;
    if (e == EEXIST) e = 0;
  }
  if (e == 0 && r.unnamed && !in_place) e = link_unnamed(r);
  if (e == 0) {
    const int fd = r.fd;
    r.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) e = errno;
  }
  if (e == 0 && !in_place && ::rename(r.temp.data(), r.target.data()) != 0) e = errno;
  if (e != 0) {
    // A file named in place whose close failed is taken back: there was none.
    if (in_place) ::unlink(r.target.data());
    replacement_abandon(r);
    return e;
  }
  r.temp_named = false;
  if (durable) sync_folder(r.folder.data());
  return 0;
}

void replacement_abandon(Replacement& r) {
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
  if (r.temp_named) ::unlink(r.temp.data());
  r.temp_named = false;
}

bool replacement_temporary(std::string_view name, std::string_view& target) {
  if (name.size() < 3 + name_suffix || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - name_suffix);
  if (name[name.size() - name_suffix - 1] != '.' ||
      suffix.find_first_not_of(name_letters) != std::string_view::npos) {
    return false;
  }
  target = name.substr(1, name.size() - name_suffix - 2);
  return true;
}

namespace {

// Writes bytes to a file that exists and is not to be replaced.
WriteFailure write_in_place(const char* path, std::string_view bytes) {
  const int fd = open_retrying(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return {errno, WriteStage::create};
  const int e = write_all(fd, bytes);
  if (::close(fd) != 0 && e == 0 && errno != EINTR) return {errno, WriteStage::write};
  return {e, WriteStage::write};
}

}  // namespace

WriteFailure write_whole_file(const char* path, std::string_view bytes, bool durable) {
  if (*path == '\0') return {ENOENT, WriteStage::examine};
  // The file that is replaced: a link's target, wherever it points.
  std::array<char, PATH_MAX> target{};
  if (!follow_links(path, target)) return {ELOOP, WriteStage::examine};
  struct stat old {};
  const bool exists = ::stat(target.data(), &old) == 0;
  if (!exists && errno != ENOENT) return {errno, WriteStage::examine};
  if (exists && S_ISDIR(old.st_mode)) return {EISDIR, WriteStage::examine};
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1)) return write_in_place(path, bytes);

  Replacement r;
  if (const int e = replacement_begin(r, target.data(), exists ? &old : nullptr); e != 0) {
    return {e, WriteStage::create};
  }
  if (const int e = write_all(r.fd, bytes); e != 0) {
    replacement_abandon(r);
    return {e, WriteStage::write};
  }
  if (const int e = replacement_commit(r, durable); e != 0) return {e, WriteStage::commit};
  return {};
}

}  // namespace aggregate::detail
