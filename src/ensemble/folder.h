#pragma once

// What the commands that write a batch's folder share: its lock, the
// check of a coordinate file found there, and the removal of what killed
// runs left behind.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

// flock on files in the folder (see batch.h for who holds which). Held
// until destroyed.
class FolderLock {
 public:
  enum class Result { taken, in_use, unsupported, failed };
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Without a shard: DIR/.aggtool.lock exclusively. With one: that file
  // shared and DIR/.aggtool.shard-K.lock exclusively. `problem` says what
  // stood in the way (for `unsupported`, what the file system said).
  Result take(const std::string& dir, const std::optional<ShardPlan>& shard, std::string& problem);

 private:
  int folder_fd_ = -1, shard_fd_ = -1;
};

// Whether a coordinate file holds n whole records: its size, and the first
// and last record's ends. Files of a batch are not flushed one by one, so a
// crash of the machine can leave one short or empty under its name.
bool complete_coordinate_file(const std::string& path, std::int64_t n);

// Whether a batch writes a file of this name into its folder: coordinate
// files, the manifest and its parts, a sweep's record.
bool written_by_batches(std::string_view name);

// Why `path` cannot take the HDF5 file (`option` names it) of the batch
// in `dir`: its folder is missing or not a folder, it is a folder, or it is
// (symbolic links followed) the folder itself or one of the files that
// batches write in it (its manifest or a part, a coordinate file, a
// sweep's record, a lock). Empty when it can.
std::string output_path_problem(const std::string& path, const std::string& dir,
                                const std::string& option);

// The first name in dir that a batch would write through a symbolic link
// (its manifest, parts, coordinate files, a sweep's record), as a refusal:
// a batch writes its own files and never follows a link planted among
// them. Empty when there is none (or no folder).
std::string planted_link(const std::string& dir);

// Removes the temporary files of replacements (files/file_replacement.h)
// that runs killed while writing left in dir, of the files whose names
// `ours` accepts. No live writer may be writing those files: the caller
// holds the lock that keeps them out.
void remove_leftovers(const std::string& dir, const std::function<bool(std::string_view)>& ours);

}  // namespace aggregate::detail::ensemble
