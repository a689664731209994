#include "ensemble/batch_jobs.h"

#include <chrono>
#include <span>

#include "analysis/quality.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_options.h"
#include "ensemble/resume.h"

namespace aggregate::detail::ensemble {

namespace {

using Clock = std::chrono::steady_clock;

// A build that failed, as the run names it: a growth model's with its seed
// and file, and what to give to let it finish.
std::string build_failure(const aggregate::Settings& s, const std::string& file,
                          const aggregate::Error& e) {
  if (!aggregate::is_growth_model(s.mode)) return e.message;
  std::string m = "seed " + std::to_string(s.seed) + " (" + file + ") did not finish: " + e.message;
  if (e.code == aggregate::Errc::unfinished && e.message.find("max_moves") != std::string::npos)
    m += ". The aggregates built are kept: the same command with a larger --max-moves (or 0, the "
         "default bound) goes on with the batch";
  return m;
}

// Coordinates of one worker in the storage of each folder's precision:
// floats, or doubles, made the first time a folder needs them; reused from
// one aggregate to the next.
struct Points {
  std::vector<aggregate::Point> reference;
  std::vector<aggregate::PointD> refined;
};
thread_local Points worker_points;

// The build into the worker's storage, and the text of its coordinate file.
aggregate::Error build_text(aggregate::Workspace& ws, const aggregate::Settings& s,
                            aggregate::Events& events, aggregate::Outcome& outcome,
                            std::string& text) {
  Points& p = worker_points;
  const auto n = static_cast<std::size_t>(s.npart);
  if (s.precision == aggregate::Precision::refined || aggregate::is_growth_model(s.mode)) {
    if (p.refined.size() < n) p.refined.resize(n);
    const aggregate::Error e = aggregate::build(ws, s, p.refined, &outcome, &events);
    if (!e)
      text = aggregate::coordinate_text(
          std::span<const aggregate::PointD>(p.refined).first(static_cast<std::size_t>(outcome.n)));
    return e;
  }
  if (p.reference.size() < n) p.reference.resize(n);
  const aggregate::Error e = aggregate::build(ws, s, p.reference, &outcome, &events);
  if (!e)
    text = aggregate::coordinate_text(
        std::span<const aggregate::Point>(p.reference).first(static_cast<std::size_t>(outcome.n)));
  return e;
}

// The law a record compares with: the settings' kf and Df as the manifest
// writes them (their shortest decimals), none for the chain and the growth
// models (their Df comes out of the growth: the fit and the shape are
// measured, nothing is compared with a law).
std::optional<analysis::Law> law_of(const aggregate::Settings& s) {
  if (s.mode == aggregate::Mode::chain || aggregate::is_growth_model(s.mode)) return std::nullopt;
  return analysis::Law{std::stod(shortest(s.kf)), std::stod(shortest(s.df))};
}

// The precision whose arithmetic placed the coordinates: the growth
// models build in doubles whatever the settings' precision says.
aggregate::Precision arithmetic_precision(const aggregate::Settings& s) {
  return aggregate::is_growth_model(s.mode) ? aggregate::Precision::refined : s.precision;
}

}  // namespace

BatchJobs::BatchJobs(std::vector<std::unique_ptr<FolderRun>> folders,
                     const BatchWatcher& watcher)
    : folders_(std::move(folders)), watcher_(watcher) {
  for (const auto& f : folders_)
    for (const std::int32_t n : sizes_of(f->options())) largest_ = std::max(largest_, n);
}

bool BatchJobs::take(std::int64_t ticket) {
  if (watcher_.stop_requested()) return false;
  std::lock_guard lock(state_);
  if (write_failure || !build_error.empty()) return false;
  for (; current_ < folders_.size(); ++current_) {
    FolderRun& f = *folders_[current_];
    if (const auto p = f.take()) {
      slots_[ticket] = Slot{&f, *p, seed_at(f.options(), *p), std::nullopt};
      return true;
    }
  }
  return false;
}

void BatchJobs::run(std::int64_t ticket, aggregate::Workspace& ws, aggregate::Events& events) {
  Slot* s = nullptr;
  {
    // The map changes in take() and finish() on other threads; this slot
    // stays where it is until its own finish().
    std::lock_guard lock(state_);
    s = &slots_.at(ticket);
  }
  std::optional<RowText> row = build_one(ws, events, *s);
  std::lock_guard lock(state_);
  s->row = std::move(row);
}

std::optional<RowText> BatchJobs::build_one(aggregate::Workspace& ws, aggregate::Events& events,
                                            const Slot& slot) {
  const BatchOptions& o = slot.folder->options();
  aggregate::Settings s = settings_at(o, slot.position);
  s.seed = slot.seed;
  ManifestRow row;
  row.seed = slot.seed;
  row.settings = settings_at(o, slot.position);
  row.kf_given = o.kf_given;
  row.kf_convention = o.kf_convention;
  row.file = file_name(row.settings, slot.seed);
  if (s.radii.shape != aggregate::RadiiShape::equal) return sized_one(ws, events, slot, s, row);
  aggregate::Outcome outcome;
  std::string text;
  if (!timed_build(s, row, [&] { return build_text(ws, s, events, outcome, text); })) return std::nullopt;
  row.merges_not_combined = outcome.merges_not_combined;
  row.misfits = outcome.misfits;
  row.moves = outcome.moves;
  row.misses = outcome.misses;
  // The record of the file as written, so that it agrees with a report of
  // that file to the last digit.
  // (The console program's layout, in monomer radii; built by the
  // library, so no bound of the readers is needed.)
  CoordinateData data;
  if (!write_and_read(o.out_dir + "/" + row.file, text, data)) return std::nullopt;
  row.quality = analysis::quality(
      data.centres, record_options(data.centres, law_of(row.settings), arithmetic_precision(s), o.tol));
  return finished_row(slot.position, row);
}

bool BatchJobs::timed_build(const aggregate::Settings& s, ManifestRow& row,
                            const std::function<aggregate::Error()>& build) {
  const auto t0 = Clock::now();
  const aggregate::Error e = build();
  row.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (e) note_build_failure(s, row.file, e);
  return !e;
}

bool BatchJobs::write_and_read(const std::string& path, const std::string& text, CoordinateData& data) {
  FileError err;
  // Not flushed one by one: a file cut short by a crash of the machine is
  // found by its size when the batch resumes, and built again.
  if (!write_file_atomically(path, text, err, /*durable=*/false)) {
    std::lock_guard lock(state_);
    if (!write_failure) write_failure = err;
    return false;
  }
  parse_coordinate_data(text, path, data, err);
  return true;
}

RowText BatchJobs::finished_row(std::int64_t position, ManifestRow& row) {
  row.quality.coordination.clear();
  row.quality.coordination.shrink_to_fit();
  return row_text(position, row);
}

void BatchJobs::note_build_failure(const aggregate::Settings& s, const std::string& file,
                                   const aggregate::Error& e) {
  std::lock_guard lock(state_);
  if (!build_error.empty()) return;
  build_error = build_failure(s, file, e);
  build_unfinished = e.code == aggregate::Errc::unfinished;
}

void BatchJobs::finish(std::int64_t ticket) {
  std::lock_guard lock(state_);
  const auto it = slots_.find(ticket);
  Slot& s = it->second;
  if (s.row) s.folder->add(std::move(*s.row), write_failure);
  slots_.erase(it);
}

}  // namespace aggregate::detail::ensemble
