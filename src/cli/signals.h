#pragma once

// SIGINT and SIGTERM while aggtool builds: the handler only records the
// signal (and restores the default action, so that a second one ends the
// process at once); the run looks at it before starting another aggregate
// and ends after the aggregates in progress.

#include <csignal>

namespace aggregate::detail::cli {

class StopSignals {
 public:
  StopSignals();  // installs the handler; one at a time
  ~StopSignals();  // restores the actions found
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal received (SIGINT or SIGTERM), 0 while none was.
  int received() const;

 private:
  struct sigaction old_int_ {}, old_term_ {};
};

}  // namespace aggregate::detail::cli
