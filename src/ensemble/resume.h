#pragma once

// What a batch's folder already holds, and whether a run may go on with
// it: the headers of its manifest and parts against the run's options, the
// rows to keep (their files there and whole), and the temporary files that
// killed runs left behind.

#include <optional>
#include <string>
#include <vector>

#include "ensemble/batch.h"
#include "ensemble/manifest.h"

namespace aggregate::detail::ensemble {

// Why a run with these options (`options` its options line) cannot use
// the folder: a sweep's folder, other options, another number of shards, a
// batch made with shards for one without (and the other way round). Empty
// when it can.
std::string folder_problem(const BatchOptions& o, const std::string& options);

// The rows the folder already holds for this run: those in both files of
// its manifest (or of its part) whose coordinate file is there and
// complete, its own seeds only, in the order of the seed list. A row whose
// seed or count is not a plain decimal number is not trusted: its
// aggregate is built again.
// A shard's own part that cannot be read is written anew (the warning
// says so) and its aggregates built again.
struct Resumed {
  std::vector<RowText> rows;
  std::string problem;  // why the folder is refused
  std::string warning;
};
Resumed resumed_rows(const BatchOptions& o, const std::string& options);

// The tolerance a folder's records were judged with, when its manifest (or
// a part of it) names one (tol=T of its options line: every folder made
// before the tolerances were derived, and those made with --tol); nothing
// for a folder of derived tolerances, or none yet. A run without --tol
// goes on in such a folder with that tolerance, so that its rows agree.
std::optional<double> recorded_tol(const std::string& dir);

// Removes the temporary files left by a run that was killed. Without a
// shard the folder is ours alone and every one of a batch's files goes; a
// shard removes only those of its own files (no live writer has them: its
// lock is held), as the other shards may be writing theirs.
void remove_batch_leftovers(const BatchOptions& o);

// The coordinate file of a seed: "<batch name>_<seed>.dat".
std::string file_name(const aggregate::Settings& s, std::int32_t seed);
// ".dat" (the console program's layout), or ".xyz" for polydisperse
// monomers (the sized layout, aggregate::sized_coordinate_text).
std::string file_extension(const aggregate::Settings& s);

}  // namespace aggregate::detail::ensemble
