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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "ensemble/settings.h"
#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

struct BatchOptions {
  aggregate::Settings settings;  // threads: of each build
  SeedList seeds;
  std::int64_t until_ok = 0;  // 0: build every seed of the list
  double tol = 1e-3;          // contact tolerance of the quality record
  std::string out_dir;
  int jobs = 1;
  std::string hdf5_path;      // empty: no HDF5 file
  std::optional<ShardPlan> shard;  // build only this shard's seeds, rows into its part
};

// The options line of the manifest: what the folder's files depend on.
std::string options_line(const BatchOptions& o);

// Exit status of a batch.
enum BatchStatus : int {
  batch_done = 0,
  batch_refused = 1,      // settings, options or folder refused before building
  batch_write_failed = 2, // a file could not be written; what was written stays
  batch_seeds_ran_out = 3,// --until-ok: the seed list ended first
  batch_interrupted_int = 130,   // stopped by SIGINT after the aggregates in progress
  batch_interrupted_term = 143,  // stopped by SIGTERM
};

// With `check_only`, checks the folder against the options (what a run
// would refuse) and builds, writes and locks nothing.
int run_batch(const BatchOptions& o, bool check_only = false);

// The rows of a sweep (sweep.h) in folders of `dir`, on the jobs and with
// the shard (k and m; the offsets are set here) of the first row's options.
// `record` is the text of dir/sweep.csv: written when missing, and a folder
// whose record differs is refused.
int run_sweep(const std::string& dir, std::vector<BatchOptions> rows, const std::string& record,
              bool check_only = false);

}  // namespace aggregate::detail::ensemble
