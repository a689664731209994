/*
 * Guards the folder that a batch writes into, before and around the writing itself. FolderLock
 * keeps runs apart with flock on small files in the folder, and the other functions judge what is
 * found there by name, size and a few bytes. The refusals for an output path and for symbolic
 * links both rest on written_by_batches, so a new kind of output file has to be added there to be
 * covered by both. Checks that refuse something return a message, and an empty string means no
 * objection.
 */
#include "ensemble/folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "files/descriptors.h"
#include "files/file_replacement.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::ensemble {

namespace {

// Opens (creating) and locks one file; -1 with `result` and `problem` set
// when it is not locked (an unsupported lock still gives the open file).
int lock_file(const std::string& path, int operation, FolderLock::Result& result,
              std::string& problem) {
  // Not through a symbolic link planted under the lock's name.
  const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  // result is written only when something stands in the way, so the caller has to start it as
  // taken.
  if (fd < 0) {
    result = FolderLock::Result::failed;
    problem = "cannot create " + path + ": " + std::strerror(errno);
    return -1;
  }
  // LOCK_NB makes a held lock come back at once as EWOULDBLOCK instead of waiting for the other
  // run to end.
  if (::flock(fd, operation | LOCK_NB) == 0) return fd;
  // Saved before the messages are built, since string work and close may change errno.
  const int e = errno;
  if (e == EWOULDBLOCK) {
    result = FolderLock::Result::in_use;
    problem = path;
  } else if (e == ENOLCK || e == ENOSYS || e == EOPNOTSUPP) {
    result = FolderLock::Result::unsupported;
    problem = path + ": " + std::strerror(e);
    return fd;
  } else {
    result = FolderLock::Result::failed;
    problem = "cannot lock " + path + ": " + std::strerror(e);
  }
  ::close(fd);
  return -1;
}

}  // namespace

FolderLock::~FolderLock() {
  // Closing the descriptor releases its flock. The lock files stay in the folder and are opened
  // again by the next run.
  if (shard_fd_ >= 0) ::close(shard_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

FolderLock::Result FolderLock::take(const std::string& dir, const std::optional<ShardPlan>& shard,
                                    std::string& problem) {
  Result r = Result::taken;
  // Shards hold the folder's lock shared, so shards 1 and 2 can run side by side, while a run
  // without a shard asks for it exclusively and gets in_use as long as either is alive.
  folder_fd_ = lock_file(dir + "/.aggtool.lock", shard ? LOCK_SH : LOCK_EX, r, problem);
  // With unsupported the descriptor is kept open for the destructor, and the shard's own lock is
  // not tried.
  if (folder_fd_ < 0 || r != Result::taken || !shard) return r;
  shard_fd_ = lock_file(dir + "/.aggtool.shard-" + std::to_string(shard->k) + ".lock", LOCK_EX, r,
                        problem);
  return r;
}

namespace {

// A file of the sized layout (aggregate::sized_coordinate_text) of n
// monomers, whole: its count line n, n + 2 lines, the last one ended.
bool complete_sized_file(const std::string& path, std::int64_t n) {
  std::string text;
  FileError err;
  if (n < 1 || !read_file(path, text, err, {}, max_coordinate_file_bytes) || text.empty() ||
      text.back() != '\n')
    return false;
  // Always found, because the text is known to end in a newline.
  const std::size_t first = text.find('\n');
  // The whole first line is compared, so for n = 12 neither "120" nor "12 " passes.
  if (text.compare(0, first, std::to_string(n)) != 0) return false;
  // For n = 3 the file needs exactly 5 newlines; a file cut at a line's end has fewer and is
  // refused.
  return std::count(text.begin(), text.end(), '\n') == n + 2;
}

}  // namespace

bool complete_coordinate_file(const std::string& path, std::int64_t n) {
  if (path.ends_with(".xyz")) return complete_sized_file(path, n);
  // Each record takes 62 bytes, line end included, so 10 monomers make exactly 620 bytes.
  constexpr std::int64_t record = 62;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || n < 1 || static_cast<std::int64_t>(size) != record * n) return false;
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char first[4], last[record];
  // Only the two ends are read, so the cost does not grow with n. For n = 1 both reads fall in the
  // same record.
  const bool ok = ::pread(fd, first, 4, 0) == 4 &&
                  ::pread(fd, last, record, static_cast<off_t>(size) - record) == record;
  ::close(fd);
  // The right size alone is not enough: a file whose length was stored but whose data were not
  // would fail these comparisons.
  return ok && std::string_view(first, 4) == "  1." && std::string_view(last, 4) == "  1." &&
         std::string_view(last + record - 2, 2) == "\r\n";
}

bool written_by_batches(std::string_view name) {
  const bool manifest = name.starts_with("manifest") &&
                        (name.ends_with(".csv") || name.ends_with(".jsonl"));
  return manifest || name.ends_with(".dat") || name.ends_with(".xyz") || name == sweep_record_name;
}

std::string output_path_problem(const std::string& path, const std::string& dir,
                                const std::string& option) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  // A bare name such as "out.h5" has no parent path and is checked against the current folder.
  const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (!fs::is_directory(parent, ec))
    return option + " " + path + ": its folder " + parent.string() + " is not there";
  if (fs::is_directory(p, ec)) return option + " " + path + ": a folder, not a file name";
  // weakly_canonical follows links in the part of the path that exists and accepts a file that is
  // not there yet.
  const fs::path target = fs::weakly_canonical(p, ec);
  const fs::path folder = fs::weakly_canonical(dir, ec);
  // The second call overwrites ec, so a failure of the first shows only as an empty target. A path
  // that cannot be resolved raises no objection here.
  if (ec || target.empty()) return "";
  // Taken from the resolved path, so a link called x.h5 that leads to the folder's manifest.csv is
  // still refused.
  const std::string name = target.filename().string();
  if (target == folder)
    return option + " " + path + ": the batch's own folder";
  // Only files directly in the folder count, not those in its subfolders. For a folder /data/run1
  // the name suggested is /data/run1.h5, beside it.
  if (target.parent_path() == folder && (written_by_batches(name) || name.starts_with(".aggtool")))
    return option + " " + path + ": a file that the batch writes in " + dir +
           " (its manifest, a part, a coordinate file); give a name of its own, such as " +
           (folder.parent_path() / (folder.filename().string() + ".h5")).string();
  return "";
}

std::string planted_link(const std::string& dir) {
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty range and so no refusal.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // is_symlink looks at the entry itself, so a link whose target does not exist is caught too.
    // Links under other names are left alone.
    if (!e.is_symlink(ec) || !(written_by_batches(name) || name.starts_with(".aggtool"))) continue;
    return dir + "/" + name + " is a symbolic link: a batch writes its own files and never "
                              "through a link planted among them; remove the link (or use "
                              "another --out)";
  }
  return "";
}

void remove_leftovers(const std::string& dir, const std::function<bool(std::string_view)>& ours) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    std::string_view target;
    // Both conditions must hold, which keeps one shard from deleting another's temporaries when
    // ours accepts only its own files. A removal that fails is passed over.
    if (replacement_temporary(name, target) && ours(target)) std::filesystem::remove(e.path(), ec);
  }
}

}  // namespace aggregate::detail::ensemble
