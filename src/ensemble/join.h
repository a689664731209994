#pragma once

// Joining the shards of a batch: the parts of the manifest that the shards
// wrote into a folder (DIR/manifest.part-K.csv and .jsonl) become
// DIR/manifest.csv and .jsonl, the rows in the order of the seed list: the
// same bytes an unsharded batch with the same options writes, apart from
// the time column. Every seed of the options' list must have exactly one
// row whose coordinate file is there and complete; otherwise nothing is
// written and the join says which seeds are missing (and so which shards
// to run again) or appear twice. The parts stay, so that a shard can be run
// again and the join repeated.
//
// A sweep's folder (with sweep.csv) is joined row folder by row folder;
// those that are complete are written, the others reported.

#include <functional>
#include <string>

namespace aggregate::detail::ensemble {

enum JoinStatus : int {
  join_done = 0,
  join_refused = 1,       // not a folder of shards, parts that disagree, in use, bad usage
  join_write_failed = 2,  // the manifest (or the HDF5 file) could not be written
  join_incomplete = 3,    // aggregates missing or found twice; nothing written for that folder
};

// Where the join's messages go, one line each (without its end).
using JoinMessages = std::function<void(const std::string&)>;

// Joins DIR; with `hdf5_path` also writes the batch as one HDF5 file (a
// single batch only).
int run_join(const std::string& dir, const std::string& hdf5_path, const JoinMessages& say);

}  // namespace aggregate::detail::ensemble
