#pragma once

// A batch: aggregates of one set of settings for a list of seeds, built
// in-process on several threads, each written to DIR/<name>_<seed>.dat in
// the console program's bytes, with a manifest row and a quality record
// for each.
//
// The work of one seed (build, file, quality record, manifest row) does not
// depend on the others or on the order in which they complete; rows reach
// the manifest through one writer, in the order of the seed list.
//
// A shard (--shard K/M, see shard.h) builds only its own seeds and writes
// their rows into its part of the manifest; shards of one batch run at
// once, anywhere that sees the folder, and `aggtool join` merges their
// parts. A sweep builds the batches of several folders in one run, their
// seeds drawn by every job in turn, folder after folder.
//
// Locks (flock on files in the folder; a sweep locks its top folder):
// a batch without a shard and a join hold DIR/.aggtool.lock exclusively; a
// shard holds it shared, and DIR/.aggtool.shard-K.lock exclusively. So the
// shards of a batch run side by side, while a second run of the same shard,
// a batch without --shard or a join is refused until they end. On a file
// system that does not lock files (flock fails with ENOLCK, ENOSYS or
// EOPNOTSUPP) the batch warns and goes on without the lock.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "ensemble/settings.h"
#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

struct BatchOptions {
  // As the builds take them: kf in the diameter convention. threads: of
  // each build.
  aggregate::Settings settings;
  // Several sizes, ascending (--npart 100,200,500): every seed is built at
  // each; settings.npart is then the largest and settings.nsamp 0 unless
  // given (each size its own). Empty: settings.npart alone.
  std::vector<std::int32_t> sizes;
  // kf as the user gave it, and its convention (the manifest records both).
  float kf_given = 0;
  aggregate::KfConvention kf_convention = aggregate::KfConvention::diameter;
  SeedList seeds;
  std::int64_t until_ok = 0;  // 0: build every seed of the list
  // The contact tolerance of the quality record, given by hand (the
  // options line's tol=T); nothing: the tolerances derived from each
  // aggregate's rounding (tol=derived).
  std::optional<double> tol;
  std::string out_dir;
  int jobs = 1;
  std::string hdf5_path;      // empty: no HDF5 file
  std::optional<ShardPlan> shard;  // build only this shard's seeds, rows into its part
};

// The options line of the manifest: what the folder's files depend on.
std::string options_line(const BatchOptions& o);

// The items of a folder: every seed of the list at each size, the sizes
// ascending (item p is seed p mod S of size p / S, S seeds): so the
// manifest's rows go by N, then by the seed list.
std::vector<std::int32_t> sizes_of(const BatchOptions& o);
std::int64_t items_of(const BatchOptions& o);
aggregate::Settings settings_at(const BatchOptions& o, std::int64_t item);  // seed not set
std::int32_t seed_at(const BatchOptions& o, std::int64_t item);
std::optional<std::int64_t> item_of(const BatchOptions& o, std::int64_t npart, std::int64_t seed);
// "7", or "7 (N 200)" in a batch of several sizes.
std::string item_name(const BatchOptions& o, std::int64_t item);

// How a run ended.
enum class BatchEnd {
  done,           // every aggregate of the run is there (with check_only: it would run)
  refused,        // settings, options or folder refused before building
  write_failed,   // a file could not be written, or a build refused; what was written stays
  seeds_ran_out,  // --until-ok: the seed list ended first
  stopped,        // stop_requested() after the aggregates in progress
  unfinished,     // a growth model's run did not finish within its bound (max_moves), or
                  // its box could not be filled; the aggregates built stay
};

// What the progress line of a run shows.
struct BatchProgress {
  std::int64_t built = 0;   // aggregates built by this run
  std::int64_t done = 0;    // built and already there
  std::int64_t total = 0;   // positions of this run
  std::int64_t ok = 0;      // passing, counted towards --until-ok
  std::int64_t wanted = 0;  // --until-ok of every folder
  double partial = 0;       // the builds in progress, by how far they have come
  double elapsed = 0;       // seconds since the run started
  bool until_ok = false;    // the run selects passing aggregates
  bool stopping = false;    // a stop was asked for
};

// What the caller of a run sees while it goes, on the calling thread.
class BatchWatcher {
 public:
  virtual ~BatchWatcher() = default;
  virtual void warning(const std::string& /*text*/) {}
  // Looked at before every aggregate is started: true ends the run after
  // the aggregates in progress.
  virtual bool stop_requested() const { return false; }
  // About five times a second while the aggregates are built, and once at
  // the end.
  virtual void progress(const BatchProgress& /*p*/) {}
};

// What a run that got to building did, for its summary.
struct BatchSummary {
  std::string top;                    // the folder (a sweep's top folder)
  std::optional<ShardPlan> shard;
  bool sweep = false;
  std::size_t folders = 0;            // folders the run built in
  std::int64_t rows = 0, built = 0, resumed = 0, ok = 0;
  // Aggregates the run's seed lists ask for (of a shard: its own), and the
  // seeds among them without a row, the first few in list order.
  std::int64_t expected = 0, missing_count = 0;
  std::vector<std::string> missing;
  std::int64_t until_ok = 0;          // of the first folder
  std::int64_t until_ok_short = 0;    // folders whose seed list ended first
  std::map<std::string, std::int64_t> verdicts;
  // The connect tolerances of the rows (least and largest), the precision
  // of the builds, and whether the tolerances were derived from each
  // aggregate's rounding (else given: --tol, a sweep's tol, a folder's own).
  double connect_min = NAN, connect_max = NAN;
  aggregate::Precision precision = aggregate::Precision::reference;
  bool derived = true;
  double seconds = 0;
};

struct BatchResult {
  BatchEnd end = BatchEnd::done;
  std::string message;                 // why it was refused or failed
  std::optional<BatchSummary> summary; // when the run got to building
};

// With `check_only`, checks the folder against the options (what a run
// would refuse) and builds, writes and locks nothing.
BatchResult run_batch(const BatchOptions& o, bool check_only, BatchWatcher& watcher);

// The rows of a sweep (sweep.h) in folders of `dir`, on the jobs and with
// the shard (k and m; the offsets are set here) of the first row's options.
// `record` is the text of dir/sweep.csv: written when missing, and a folder
// whose record differs is refused.
BatchResult run_sweep(const std::string& dir, std::vector<BatchOptions> rows,
                      const std::string& record, bool check_only, BatchWatcher& watcher);

}  // namespace aggregate::detail::ensemble
