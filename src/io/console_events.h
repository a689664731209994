#pragma once

// The console program's listener of a build: writes the messages of the
// sticking procedures to standard output as they happen, and, when standard
// error is a terminal, keeps one progress line there while the aggregate
// grows.
//
// The progress line shows the largest cluster of the pass against npart,
// the passes dropped so far (cluster-cluster runs with a sample larger than
// the aggregate can drop many) and the time since the build began. It is
// drawn at most ten times a second, erased before every line written to
// standard output and drawn again after it, so that the console's own lines
// are never garbled (nor a fatal message about one of them). finish()
// replaces it by a one-line summary: the monomers built, the time taken,
// the merges not combined and the monomers that did not fit. When standard
// error is not a terminal nothing at all is written there.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "aggregate/aggregate.h"

namespace aggregate::detail {

class ConsoleEvents final : public aggregate::Events {
 public:
  ConsoleEvents();
  ConsoleEvents(const ConsoleEvents&) = delete;
  ConsoleEvents& operator=(const ConsoleEvents&) = delete;

  void merge_not_combined(std::int32_t np1, std::int32_t npc) override;
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override;
  void progress(const aggregate::Progress& p) override;

  // The build has ended with this outcome.
  void finish(const aggregate::Outcome& outcome);

 private:
  using Clock = std::chrono::steady_clock;
  void write_stderr(std::string_view s);
  void erase();
  void draw_if_due(Clock::time_point now);
  double seconds(Clock::time_point now) const;

  bool terminal_ = false;    // standard error is a terminal that takes what is written
  bool line_shown_ = false;  // a progress line stands on it now
  Clock::time_point start_;
  Clock::time_point last_draw_;
  aggregate::Progress last_;
  bool seen_progress_ = false;
  std::int64_t misfit_monomers_ = 0;  // monomers with at least one failed pass
  bool misfit_in_merge_ = false;      // the current merge has had one
};

}  // namespace aggregate::detail
