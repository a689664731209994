#pragma once

// What aggtool batch tells while and after it builds: the progress line
// on a terminal, the summary, and the exit status.
//
// Exit status: 0 done (with --check: the options and the folder would be
// accepted); 1 settings, options or folder refused (nothing built); 2 a
// file could not be written (what was written stays, the manifest ends with
// the last whole row); 3 with --until-ok, the seed list ended first; 4 a
// growth model's run did not finish within its bound (--max-moves) or its
// box could not be filled (what was built stays); 130 or 143 stopped by
// SIGINT or SIGTERM after the aggregates in progress (the same command
// resumes).

#include <string>

#include "cli/signals.h"
#include "ensemble/batch.h"

namespace aggregate::detail::cli {

enum BatchStatus : int {
  batch_done = 0,
  batch_refused = 1,
  batch_write_failed = 2,
  batch_seeds_ran_out = 3,
  batch_unfinished = 4,
  batch_interrupted_int = 130,
  batch_interrupted_term = 143,
};

// "m:ss" or "h:mm:ss"; "?" for a time that is not one.
std::string duration(double seconds);

// The line of the progress of a run (without the terminal's controls).
std::string progress_text(const ensemble::BatchProgress& p);

// The watcher of a run from the command line: warnings and the progress
// line (drawn over itself when standard error is a terminal) on standard
// error, and the stop signals.
class CommandWatcher final : public ensemble::BatchWatcher {
 public:
  explicit CommandWatcher(const StopSignals& signals);
  ~CommandWatcher() override;  // clears the progress line
  void warning(const std::string& text) override;
  bool stop_requested() const override { return signals_.received() != 0; }
  void progress(const ensemble::BatchProgress& p) override;

 private:
  const StopSignals& signals_;
  const bool terminal_;
  bool drawn_ = false;
};

// Writes the run's messages and summary to standard error and returns its
// exit status.
int report_batch(const ensemble::BatchResult& r, const StopSignals& signals);

}  // namespace aggregate::detail::cli
