#pragma once

// Replacing a file as a whole. The new contents go to a temporary file in
// the file's own folder, which takes the file's name only once it is
// complete and on the disk, so that a failure at any moment (a full disk,
// a size limit, a killed process) leaves the old file exactly as it was,
// or no file at all where there was none.
//
// Where the system allows it the temporary file has no name until it is
// complete (it vanishes with the process if the run is killed); elsewhere
// it is a hidden file ".NAME.XXXXXX" beside the file, removed on any
// failure the program sees.

#include <sys/stat.h>

#include <array>
#include <climits>
#include <string_view>

namespace aggregate::detail {

struct Replacement {
  int fd = -1;                            // the temporary file, open for writing
  bool unnamed = false;                   // no name in the folder until committed
  bool temp_named = false;                // `temp` names a file that is ours to remove
  bool target_missing = false;            // no file had the target's name at the start
  std::array<char, PATH_MAX> target{};    // the file that is replaced
  std::array<char, PATH_MAX> folder{};    // its folder
  std::array<char, PATH_MAX> temp{};      // the temporary file's name, once it has one
};

// The file that a path names once symbolic links in its last component are
// followed, as opening it would (a link to a missing file names that
// missing file). False when the links cannot be followed: a loop, a chain
// longer than the system follows, or a path too long.
bool follow_links(const char* path, std::array<char, PATH_MAX>& out);

// Starts replacing the file `target` (links already followed). `existing`
// is its status when it exists, nullptr when it does not: the temporary
// file then takes the existing file's permission bits, owner and group, or
// the mode 0666 less the umask of a new file. Returns 0, or the errno of
// the reason no temporary file could be made in the folder or given the
// existing file's owner (the caller then writes in place).
int replacement_begin(Replacement& r, const char* target, const struct stat* existing);

// Puts the written contents on the disk and gives them the target's name,
// in place of the old file (an unnamed file of a target that did not exist
// takes its name by one link, unless a file has taken the name meanwhile,
// which it then replaces as any other). Returns 0, or the errno of the failing step,
// after which the temporary file is gone and the old file untouched. The
// descriptor is closed either way. Without `durable` nothing is synced:
// the file takes its name whole or not at all as long as the system runs,
// but a crash of the whole machine may leave it short under that name.
int replacement_commit(Replacement& r, bool durable = true);

// Drops the temporary file and leaves the target as it was. Safe at any
// moment, also on the way to a fatal stop.
void replacement_abandon(Replacement& r);

// Whether `name`, a name in a folder, is the hidden name that a temporary
// file of a replacement takes (".NAME.XXXXXX"); `target` is then NAME, the
// name of the file it was to replace.
bool replacement_temporary(std::string_view name, std::string_view& target);

// Where writing a whole file stopped.
enum class WriteStage {
  examine,  // the path: its links, what it names (a directory is refused)
  create,   // no temporary file, or no descriptor for the file in place
  write,    // the bytes did not all go out
  commit,   // the finished file could not be synced or named
};
struct WriteFailure {
  int error = 0;  // errno; 0 when the file was written
  WriteStage stage = WriteStage::examine;
  explicit operator bool() const { return error != 0; }
};

// Writes `bytes` as the whole contents of the file that `path` names. A
// symbolic link is followed and its target written; a regular file (or a
// missing one) is replaced as described above, an existing one keeping its
// permission bits, owner and group; a device, a named pipe or a file with
// further names (which a replacement would cut off from them) gets the
// bytes in place. `durable` as for replacement_commit.
WriteFailure write_whole_file(const char* path, std::string_view bytes, bool durable = true);

}  // namespace aggregate::detail
