/*
 * Hands out the positions of a folder's seed list and takes back the finished rows, appending each
 * to the manifest. take and add meet in until_ok_reached_: once enough rows have passed, no
 * position is given out and rows still under way are discarded. finish comes last and sorts the
 * manifest if needed.
 */
#include "ensemble/folder_run.h"

#include <algorithm>
#include <filesystem>

namespace aggregate::detail::ensemble {

// Only a reference to options is kept, so they must outlive this object.
FolderRun::FolderRun(const BatchOptions& options, std::vector<RowText> kept,
                     std::unique_ptr<ManifestWriter> writer)
    : o_(options),
      plan_(options.shard.value_or(ShardPlan{})),
      writer_(std::move(writer)),
      next_(plan_.first()),
      total_(plan_.count(items_of(options))) {
  for (RowText& r : kept) {
    if (r.verdict == "ok") ++ok_;
    max_written_ = std::max(max_written_, r.position);
    kept_positions_.insert(r.position);
    rows_.push_back(std::move(r));
  }
  resumed_ = static_cast<std::int64_t>(rows_.size());
  // A resumed folder may already hold enough passing rows, and then nothing is built.
  if (o_.until_ok > 0 && ok_ >= o_.until_ok) until_ok_reached_ = true;
}

std::optional<std::int64_t> FolderRun::take() {
  if (o_.until_ok > 0 && until_ok_reached_) return std::nullopt;
  const std::int64_t items = items_of(o_);
  while (next_ < items && kept_positions_.count(next_)) next_ += plan_.m;
  // Starting at 2 with m = 4 and position 6 kept, the calls give 2, 10, 14 and so on.
  if (next_ >= items) return std::nullopt;
  const std::int64_t p = next_;
  next_ += plan_.m;
  return p;
}

void FolderRun::abandon(const std::string& file) const {
  std::error_code ec;
  std::filesystem::remove(o_.out_dir + "/" + file, ec);
}

void FolderRun::add(RowText row, std::optional<FileError>& failure) {
  if (until_ok_reached_ || failure) {
    abandon(row.file);
    return;
  }
  FileError err;
  if (!writer_->append(row, err)) {
    failure = err;
    abandon(row.file);
    return;
  }
  // Happens when a resumed run fills a gap, such as position 4 after a kept row at 9.
  if (row.position < max_written_) out_of_order_ = true;
  max_written_ = std::max(max_written_, row.position);
  ++built_;
  if (row.verdict == "ok") ++ok_;
  rows_.push_back(std::move(row));
  // With --until-ok the selection ends at the N-th passing row in seed
  // order, kept and new rows alike; later rows are discarded.
  if (o_.until_ok > 0 && ok_ >= o_.until_ok) until_ok_reached_ = true;
}

bool FolderRun::finish(FileError& err) {
  if (!out_of_order_) return true;
  std::sort(rows_.begin(), rows_.end(),
            [](const RowText& a, const RowText& b) { return a.position < b.position; });
  return writer_->rewrite(rows_, err);
}

}  // namespace aggregate::detail::ensemble
