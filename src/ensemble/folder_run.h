#pragma once

// One folder's part of a batch run: the positions of its seed list that
// this run builds (every one, or every m-th from the shard's first), the
// rows already there, and the manifest rows that the run appends, in the
// order of the seed list. Used under the scheduler's lock only.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ensemble/batch.h"
#include "ensemble/manifest.h"
#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

class FolderRun {
 public:
  FolderRun(const BatchOptions& options, std::vector<RowText> kept,
            std::unique_ptr<ManifestWriter> writer);

  // The next position to build, or nothing when the folder has no more.
  std::optional<std::int64_t> take();
  // Row of a finished aggregate, in the order the positions were taken:
  // appended to the manifest, or discarded with its file once the
  // selection (--until-ok) is complete or after a failure. A failure of the
  // manifest's write goes to `failure`.
  void add(RowText row, std::optional<FileError>& failure);
  // A position that was taken but gives no row (its build failed): its
  // file, if any, goes.
  void abandon(const std::string& file) const;
  // Rewrites the manifest in seed order when rows were appended out of it.
  bool finish(FileError& err);

  const BatchOptions& options() const { return o_; }
  const std::vector<RowText>& rows() const { return rows_; }
  std::int64_t built() const { return built_; }
  std::int64_t resumed() const { return resumed_; }
  std::int64_t ok() const { return ok_; }
  std::int64_t total() const { return total_; }

 private:
  const BatchOptions& o_;
  const ShardPlan plan_;
  std::unique_ptr<ManifestWriter> writer_;
  std::vector<RowText> rows_;  // every row of the manifest (or part)
  std::int64_t built_ = 0, resumed_ = 0, ok_ = 0;
  bool until_ok_reached_ = false;
  std::int64_t next_;
  const std::int64_t total_;  // positions of this run
  std::set<std::int64_t> kept_positions_;
  std::int64_t max_written_ = -1;
  bool out_of_order_ = false;
};

}  // namespace aggregate::detail::ensemble
