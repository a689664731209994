#pragma once

// A batch: aggregates of one set of settings for a list of seeds, built
// in-process on several threads, each written to DIR/<name>_<seed>.dat in
// the console program's bytes, with a manifest row and a quality record
// for each.
//
// The work of one seed (build, file, quality record, manifest row) does not
// depend on the others or on the order in which they complete; rows reach
// the manifest through one writer, in the order of the seed list.

#include <cstdint>
#include <optional>
#include <string>

#include "tool/settings.h"

namespace tool {

struct BatchOptions {
  BuildSettings settings;
  SeedList seeds;
  std::int64_t until_ok = 0;  // 0: build every seed of the list
  double tol = 1e-3;          // contact tolerance of the quality record
  std::string out_dir;
  int jobs = 1;
  std::string hdf5_path;      // empty: no HDF5 file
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

int run_batch(const BatchOptions& o);

}  // namespace tool
