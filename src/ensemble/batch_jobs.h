#pragma once

// The jobs of a batch run on the scheduler: the folders' seeds, folder
// after folder, each aggregate built, written to its coordinate file and
// judged by the quality record on a worker, its row added to its folder's
// manifest in the order of the seed list.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ensemble/coordinate_file.h"
#include "ensemble/folder_run.h"
#include "ensemble/scheduler.h"

namespace aggregate::detail::ensemble {

class BatchJobs final : public Jobs {
 public:
  // watcher: asked before each job is taken whether the run is to stop.
  BatchJobs(std::vector<std::unique_ptr<FolderRun>> folders, const BatchWatcher& watcher);

  bool take(std::int64_t ticket) override;
  void run(std::int64_t ticket, aggregate::Workspace& ws, aggregate::Events& events) override;
  void finish(std::int64_t ticket) override;

  const std::vector<std::unique_ptr<FolderRun>>& folders() const { return folders_; }
  std::int32_t largest() const { return largest_; }
  // The first failure to write a file, and the first build refused (and
  // whether that was a growth model's run that did not finish).
  std::optional<FileError> write_failure;
  std::string build_error;
  bool build_unfinished = false;

 private:
  struct Slot {
    FolderRun* folder = nullptr;
    std::int64_t position = 0;
    std::int32_t seed = 0;
    std::optional<RowText> row;  // set by run(), when the aggregate was written
  };
  std::optional<RowText> build_one(aggregate::Workspace& ws, aggregate::Events& events,
                                   const Slot& slot);
  // The same for polydisperse monomers (batch_sized.cpp), row filled so far.
  std::optional<RowText> sized_one(aggregate::Workspace& ws, aggregate::Events& events,
                                   const Slot& slot, const aggregate::Settings& s,
                                   ManifestRow& row);
  // The first build that failed is the run's error (under the lock).
  void note_build_failure(const aggregate::Settings& s, const std::string& file,
                          const aggregate::Error& e);
  // The build of the row's aggregate, timed into the row; whether it built
  // (a failure noted as the run's error).
  bool timed_build(const aggregate::Settings& s, ManifestRow& row,
                   const std::function<aggregate::Error()>& build);
  // The coordinate file's text written under `path` and read back as every
  // reader reads it; false when it could not be written (the first such
  // failure kept as the run's).
  bool write_and_read(const std::string& path, const std::string& text, CoordinateData& data);
  // The row's text, its record without the contacts of each monomer.
  static RowText finished_row(std::int64_t position, ManifestRow& row);

  std::vector<std::unique_ptr<FolderRun>> folders_;
  const BatchWatcher& watcher_;
  std::size_t current_ = 0;
  std::int32_t largest_ = 0;
  std::map<std::int64_t, Slot> slots_;  // taken and not yet finished
  std::mutex state_;  // guards the slots, write_failure and build_error
};

}  // namespace aggregate::detail::ensemble
