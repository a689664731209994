/*
 * Runs a batch or a sweep from the checks to the summary. run_batch and run_sweep both put their
 * folders into one RunPlan, and run_plan carries it out: prepare locks, checks and opens the
 * folders, build_all hands the jobs to the scheduler while a RunObserver reports progress, and
 * then the manifests are finished and ending picks the result. A step before the building returns
 * an empty optional to go on, or the result that ends the run. The options lines made at the start
 * are what the folders are checked, resumed and written against.
 */
#include "ensemble/batch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "aggregate/aggregate.h"
#include "ensemble/batch_jobs.h"
#include "ensemble/folder.h"
#include "ensemble/folder_run.h"
#include "ensemble/growth_options.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/manifest.h"
#include "ensemble/resume.h"
#include "ensemble/scheduler.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::ensemble {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run over one or more folders: the batch's, or a sweep's rows.
struct RunPlan {
  // For a single batch this is its own folder; for a sweep, the folder above those of the rows.
  std::string lock_dir;          // the folder that is locked
  // Holds at least one entry, as the code takes folders.front() without looking: run_batch adds
  // one, and run_sweep refuses an empty list of rows.
  std::vector<BatchOptions> folders;
  // Being empty is also what marks a single batch, so run_sweep has to refuse an empty record.
  std::string sweep_record;      // a sweep's record (empty: a single batch)
  bool check_only = false;
  bool sweep() const { return !sweep_record.empty(); }
};

// Neither of these two results carries a summary; run_plan adds one later if the run got as far as
// building.
BatchResult refused(std::string why) { return {BatchEnd::refused, std::move(why), {}}; }
BatchResult failed(std::string why) { return {BatchEnd::write_failed, std::move(why), {}}; }

// Whether this run builds anything in the folder: a single batch always
// (its folder and part record it), a sweep's row only where the shard has
// seeds.
bool touches(const BatchOptions& o, bool sweep) {
  return !sweep || !o.shard || o.shard->count(items_of(o)) > 0;
}

// Success is judged by is_directory, not by what create_directories returns, since that is false
// for a folder that was there before. Without an error code the remaining cause is something else
// of that name.
std::optional<BatchResult> make_folder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && fs::is_directory(dir, ec)) return std::nullopt;
  return failed("cannot create the folder " + dir + ": " +
                (ec ? ec.message() : "a file of that name is in the way"));
}

// The top folder made and locked (nothing of it for a check).
std::optional<BatchResult> lock_top(const RunPlan& plan, FolderLock& lock,
                                    BatchWatcher& watcher) {
  const std::string& top = plan.lock_dir;
  const std::optional<ShardPlan>& shard = plan.folders.front().shard;
  std::error_code ec;
  if (fs::exists(top, ec) && !fs::is_directory(top, ec)) return refused(top + " is not a folder");
  // A check stops here, before anything is created or locked; a top folder that does not exist yet
  // passes.
  if (plan.check_only) return std::nullopt;
  if (auto why = make_folder(top)) return why;
  std::string problem;
  switch (lock.take(top, shard, problem)) {
    case FolderLock::Result::taken: return std::nullopt;
    case FolderLock::Result::in_use:
      if (!shard) return refused(top + " is in use by another batch (or by aggtool join)");
      // A shard takes two locks, and the problem text tells which one was held: the shard's own
      // lock file is named in it when the same shard runs twice, otherwise the folder's lock is
      // held by a whole batch or a join. The text must therefore keep naming the file.
      if (problem.find(".aggtool.shard-") != std::string::npos)
        return refused("shard " + std::to_string(shard->k) + " of " + top +
                       " is in use by another run of that shard");
      return refused(top + " is in use by a batch without --shard, or by aggtool join");
    case FolderLock::Result::unsupported:
      // The run goes on unlocked here, so keeping other runs away is left to the user.
      watcher.warning("the folder cannot be locked (" + problem + "); make sure that no other "
                      "run uses " + top + " at once");
      return std::nullopt;
    case FolderLock::Result::failed: return failed(problem);
  }
  return std::nullopt;
}

// A sweep's record against the one in its top folder; for a single batch,
// no record of a sweep.
std::optional<BatchResult> check_sweep_record(const RunPlan& plan, bool& record_missing) {
  record_missing = false;
  if (!plan.sweep()) return std::nullopt;
  const std::string& top = plan.lock_dir;
  const std::string record_path = top + "/" + sweep_record_name;
  std::error_code ec;
  // A manifest or a part of one directly in the top folder means a single batch lives there, as a
  // sweep keeps its manifests in the folders of its rows.
  if (fs::exists(top + "/manifest.csv", ec) || !manifest_parts(top).empty())
    return refused(top + " holds a batch, not a sweep; use another --out");
  if (!fs::exists(record_path, ec)) {
    // Only noted here: prepare writes the record once the folders have passed their checks, and a
    // check writes none.
    record_missing = true;
    return std::nullopt;
  }
  std::string there;
  FileError err;
  if (!read_file(record_path, there, err)) return refused(describe(err));
  // The texts are compared byte for byte, so a sweep resumes only with the same rows written in
  // the same way.
  if (there != plan.sweep_record)
    return refused(top + " holds another sweep (its " + std::string(sweep_record_name) +
                   " differs from this one's rows, tolerances included); use another --out, "
                   "or that sweep to resume it");
  return std::nullopt;
}

// Every folder of the run against its options (a check looks at every
// folder: any shard must find it fit).
std::optional<BatchResult> check_folders(const RunPlan& plan,
                                         const std::vector<std::string>& options) {
  for (std::size_t k = 0; k < plan.folders.size(); ++k) {
    if (!touches(plan.folders[k], plan.sweep()) && !plan.check_only) continue;
    if (std::string why = folder_problem(plan.folders[k], options[k]); !why.empty())
      return refused(why);
    if (std::string why = planted_link(plan.folders[k].out_dir); !why.empty()) return refused(why);
  }
  return std::nullopt;
}

// A folder made ready: created (a sweep's row), its kept rows read, the
// leftovers of killed runs removed, its manifest (or part) started.
std::optional<BatchResult> open_folder(const RunPlan& plan, const BatchOptions& o,
                                       const std::string& options, BatchWatcher& watcher,
                                       std::vector<std::unique_ptr<FolderRun>>& runs) {
  // A single batch builds in the top folder itself, which lock_top has already made.
  if (plan.sweep()) {
    if (auto why = make_folder(o.out_dir)) return why;
  }
  // The rows are read before the leftovers are removed, so a folder refused here has had nothing
  // deleted.
  Resumed resumed = resumed_rows(o, options);
  if (!resumed.problem.empty()) return refused(resumed.problem);
  if (!resumed.warning.empty()) watcher.warning(resumed.warning);
  remove_batch_leftovers(o);
  // A shard with no seed in a single batch writes no part.
  const bool writes = !o.shard || o.shard->count(items_of(o)) > 0;
  auto writer = std::make_unique<ManifestWriter>(o.out_dir, options, o.shard);
  FileError err;
  // The manifest starts with the kept rows, so this must come before they are moved into the
  // FolderRun below.
  if (writes && !writer->start(resumed.rows, err)) return failed(describe(err));
  runs.push_back(std::make_unique<FolderRun>(o, std::move(resumed.rows), std::move(writer)));
  return std::nullopt;
}

// Everything before the building; nothing when the run may build.
std::optional<BatchResult> prepare(const RunPlan& plan, const std::vector<std::string>& options,
                                   FolderLock& lock, BatchWatcher& watcher,
                                   std::vector<std::unique_ptr<FolderRun>>& runs) {
  // The HDF5 file's name, before the folder is made.
  const BatchOptions& first = plan.folders.front();
  if (!first.hdf5_path.empty())
    if (std::string why = output_path_problem(first.hdf5_path, first.out_dir, "--hdf5");
        !why.empty())
      return refused(why);
  // The lock comes before the checks of the record and the folders, so that another run which
  // respects the lock cannot change them between the check and the building.
  if (auto why = lock_top(plan, lock, watcher)) return why;
  bool record_missing = false;
  if (auto why = check_sweep_record(plan, record_missing)) return why;
  if (auto why = check_folders(plan, options)) return why;
  // A check that finds nothing wrong ends with the default result, BatchEnd::done; returning
  // nothing here would let the run build.
  if (plan.check_only) return BatchResult{};
  FileError err;
  // Written after all checks and before any row's folder is opened: a refused sweep leaves no new
  // record, and one that is killed later can be recognised and resumed.
  if (record_missing &&
      !write_file_atomically(plan.lock_dir + "/" + sweep_record_name, plan.sweep_record, err))
    return failed(describe(err));
  for (std::size_t k = 0; k < plan.folders.size(); ++k) {
    // Skipped folders get no FolderRun, so runs can be shorter than plan.folders and the two must
    // not be matched by index.
    if (!touches(plan.folders[k], plan.sweep())) continue;
    if (auto why = open_folder(plan, plan.folders[k], options[k], watcher, runs)) return why;
  }
  return std::nullopt;
}

// The progress of the folders (under the scheduler's lock).
BatchProgress progress_of(const BatchJobs& jobs) {
  // Passing aggregates count only up to each folder's own goal, so a surplus in one does not hide
  // a lack in another: with until_ok 5 in two folders and 7 and 3 passing, ok is 5 + 3 = 8 of 10
  // wanted. A folder without a goal adds 0 to both.
  BatchProgress p;
  for (const auto& f : jobs.folders()) {
    const BatchOptions& o = f->options();
    p.built += f->built();
    p.done += f->built() + f->resumed();
    p.total += f->total();
    p.ok += std::min(f->ok(), o.until_ok);
    p.wanted += o.until_ok;
    p.until_ok = p.until_ok || o.until_ok > 0;
  }
  return p;
}

// Tells the watcher how the run goes, and passes a stop on to the
// scheduler.
class RunObserver final : public Observer {
 public:
  RunObserver(Scheduler& scheduler, const BatchJobs& jobs, RunFlags& flags,
              BatchWatcher& watcher)
      : scheduler_(scheduler), jobs_(jobs), flags_(flags), watcher_(watcher) {}
  void tick() override {
    // The flag is only ever set here, never cleared, so a stop once passed on stays in force for
    // this run.
    if (watcher_.stop_requested()) flags_.stop_taking.store(true);
    BatchProgress p = scheduler_.locked([&] { return progress_of(jobs_); });
    p.partial = scheduler_.in_progress();
    p.elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    p.stopping = watcher_.stop_requested();
    watcher_.progress(p);
  }

 private:
  Scheduler& scheduler_;
  const BatchJobs& jobs_;
  RunFlags& flags_;
  BatchWatcher& watcher_;
  // Starts when build_all makes the observer, so the elapsed time leaves out the preparation,
  // while the summary's seconds include it.
  const Clock::time_point started_ = Clock::now();
};

// Builds every job; the first failure to write, or to build, ends it.
std::string build_all(BatchJobs& jobs, int workers, BatchWatcher& watcher) {
  Scheduler scheduler;
  RunFlags flags;
  RunObserver observer(scheduler, jobs, flags, watcher);
  const std::string why = scheduler.run(jobs, workers, flags, &observer);
  // One more report after the workers are done, so that the last progress shows the final counts.
  observer.tick();
  return why;
}

// The positions of the run in a folder that have no row: counted, the
// first few listed.
void count_missing(const FolderRun& f, BatchSummary& s) {
  const BatchOptions& o = f.options();
  const ShardPlan plan = o.shard.value_or(ShardPlan{});
  // A set, so that a position with more than one row counts once.
  std::set<std::int64_t> present;
  for (const RowText& r : f.rows()) present.insert(r.position);
  s.expected += f.total();
  s.missing_count += f.total() - static_cast<std::int64_t>(present.size());
  // Walks the positions of this shard in list order and stops after ten names; missing_count above
  // still holds the full number.
  for (std::int64_t p = plan.first(); p < items_of(o) && s.missing.size() < 10; p += plan.m)
    if (!present.count(p)) s.missing.push_back(item_name(o, p));
}

BatchSummary summarise(const RunPlan& plan, const BatchJobs& jobs) {
  BatchSummary s;
  s.top = plan.lock_dir;
  s.shard = plan.folders.front().shard;
  s.sweep = plan.sweep();
  s.folders = jobs.folders().size();
  s.until_ok = plan.folders.front().until_ok;
  s.precision = plan.folders.front().settings.precision;
  for (const auto& f : jobs.folders()) {
    s.built += f->built();
    s.resumed += f->resumed();
    s.rows += static_cast<std::int64_t>(f->rows().size());
    s.ok += f->ok();
    for (const RowText& r : f->rows()) {
      ++s.verdicts[r.verdict];
      // fmin and fmax leave out a NaN (a kept row without a tolerance).
      s.connect_min = std::fmin(s.connect_min, r.connect);
      s.connect_max = std::fmax(s.connect_max, r.connect);
    }
    // One folder with a given tolerance makes this false for the whole run.
    s.derived = s.derived && !f->options().tol;
    if (f->options().until_ok > 0 && f->ok() < f->options().until_ok) ++s.until_ok_short;
    // A folder that selects passing aggregates may end before its seed list does, so its positions
    // without a row are not counted as missing.
    if (f->options().until_ok == 0) count_missing(*f, s);
  }
  return s;
}

// How the building ended, in the order the causes take precedence.
BatchResult ending(const BatchJobs& jobs, const std::optional<FileError>& rewrite,
                   const std::string& start_failure, const BatchSummary& s,
                   const BatchWatcher& watcher) {
  if (jobs.write_failure) return failed(describe(*jobs.write_failure));
  if (rewrite) return failed(describe(*rewrite));
  if (!jobs.build_error.empty())
    return {jobs.build_unfinished ? BatchEnd::unfinished : BatchEnd::write_failed,
            jobs.build_error, {}};
  if (!start_failure.empty()) return failed(start_failure);
  // Asked before the shortage of passing seeds, because a stopped run is usually short as well and
  // the stop is the cause.
  if (watcher.stop_requested()) return {BatchEnd::stopped, "", {}};
  if (s.until_ok_short > 0) return {BatchEnd::seeds_ran_out, "", {}};
  return {};
}

BatchResult run_plan(const RunPlan& plan, BatchWatcher& watcher) {
  const auto t0 = Clock::now();
  std::vector<std::string> options;
  for (const BatchOptions& o : plan.folders) options.push_back(options_line(o));
  // Lives until run_plan returns, so it outlasts the building, the finishing of the manifests and
  // the HDF5 file.
  FolderLock lock;
  std::vector<std::unique_ptr<FolderRun>> runs;
  if (auto early = prepare(plan, options, lock, watcher, runs)) return *early;

  // No more workers than aggregates to build.
  std::int64_t to_build = 0;
  for (const auto& f : runs) to_build += f->total() - f->resumed();
  // With 3 aggregates left and 8 jobs this gives 3 workers; with nothing left it gives 1. The jobs
  // option must be at least 1, as std::clamp needs its bounds in order.
  const int workers =
      static_cast<int>(std::clamp<std::int64_t>(to_build, 1, plan.folders.front().jobs));
  BatchJobs jobs(std::move(runs), watcher);
  const std::string start_failure = build_all(jobs, workers, watcher);
  std::optional<FileError> rewrite;
  for (const auto& f : jobs.folders()) {
    FileError err;
    // The first failure is kept and the folders after it are not finished.
    if (!rewrite && !f->finish(err)) rewrite = err;
  }
  BatchSummary summary = summarise(plan, jobs);
  BatchResult r = ending(jobs, rewrite, start_failure, summary, watcher);
  const BatchOptions& first = plan.folders.front();
  // Written only from a complete single batch. A failure replaces the whole result, which is why
  // the summary is attached after this.
  if (r.end == BatchEnd::done && !plan.sweep() && !first.hdf5_path.empty()) {
    FileError err;
    if (!write_hdf5(first.hdf5_path, first.out_dir, options.front(), err))
      r = failed(describe(err));
  }
  summary.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.summary = std::move(summary);
  return r;
}

constexpr std::string_view shard_with_selection =
    "--shard goes with neither --until-ok nor --hdf5";

// A growth model's: no sample, law or precision (it builds in doubles), its
// parameters in effect instead.
std::string growth_options_line(const BatchOptions& o) {
  const aggregate::Settings& s = o.settings;
  return "# options: npart=" + sizes_text(sizes_of(o)) + " mode=" +
         std::string(aggregate::mode_name(s.mode)) + growth_options_part(s) +
         " seeds=" + o.seeds.text() + " until_ok=" + std::to_string(o.until_ok) +
         " tol=" + (o.tol ? shortest(*o.tol) : "derived");
}

}  // namespace

// Settings at their defaults (precision, kf convention, equal radii) add no key, and the chain has
// no kf or df. With nsamp 0 the sizes are repeated, since each size then samples by its own N:
// npart 100 gives "npart=100 nsamp=100".
std::string options_line(const BatchOptions& o) {
  const aggregate::Settings& s = o.settings;
  if (aggregate::is_growth_model(s.mode)) return growth_options_line(o);
  const std::string sizes = sizes_text(sizes_of(o));
  std::string l = "# options: npart=" + sizes +
                  " nsamp=" + (s.nsamp == 0 ? sizes : std::to_string(s.nsamp));
  if (s.mode != aggregate::Mode::chain) l += " kf=" + shortest(s.kf) + " df=" + shortest(s.df);
  l += " mode=" + std::string(aggregate::mode_name(s.mode)) + " seeds=" + o.seeds.text() +
       " until_ok=" + std::to_string(o.until_ok) + " tol=" + (o.tol ? shortest(*o.tol) : "derived");
  if (s.precision == aggregate::Precision::refined) l += " precision=refined";
  if (o.kf_convention != aggregate::KfConvention::diameter && s.mode != aggregate::Mode::chain)
    l += " kf_convention=" + std::string(aggregate::kf_convention_name(o.kf_convention)) +
         " kf_given=" + shortest(o.kf_given);
  if (s.radii.shape != aggregate::RadiiShape::equal) l += " radii=" + aggregate::radii_name(s.radii);
  return l;
}

BatchResult run_batch(const BatchOptions& o, bool check_only, BatchWatcher& watcher) {
  if (o.shard && (o.until_ok > 0 || !o.hdf5_path.empty()))
    return refused(std::string(shard_with_selection));
  RunPlan plan;
  plan.lock_dir = o.out_dir;
  plan.folders.push_back(o);
  plan.check_only = check_only;
  return run_plan(plan, watcher);
}

BatchResult run_sweep(const std::string& dir, std::vector<BatchOptions> rows,
                      const std::string& record, bool check_only, BatchWatcher& watcher) {
  if (rows.empty() || record.empty()) return refused("a sweep needs rows");
  RunPlan plan;
  plan.lock_dir = dir;
  plan.sweep_record = record;
  plan.check_only = check_only;
  // Copied before the loop, which moves the rows away one after another.
  const std::optional<ShardPlan> shard = rows.front().shard;
  std::int64_t offset = 0;
  for (BatchOptions& o : rows) {
    if (shard && (o.until_ok > 0 || !o.hdf5_path.empty()))
      return refused(std::string(shard_with_selection));
    // The first row has been moved from by the second turn, but its jobs is a plain int and keeps
    // its value.
    o.jobs = rows.front().jobs;
    o.shard = shard;
    // The number of items in the rows before this one: rows of 10, 7 and 5 items get offsets 0, 10
    // and 17. The items are counted before the row is moved into the plan.
    if (o.shard) o.shard->offset = offset;
    offset += items_of(o);
    plan.folders.push_back(std::move(o));
  }
  return run_plan(plan, watcher);
}

}  // namespace aggregate::detail::ensemble
