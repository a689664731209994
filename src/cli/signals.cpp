/*
 * Keeps the latest SIGINT or SIGTERM in one atomic shared by the process: the handler sets it,
 * received() reads it.
 */
#include "cli/signals.h"

#include <signal.h>

#include <atomic>

namespace aggregate::detail::cli {

namespace {

std::atomic<int> stop_signal{0};
// A store that took a lock could deadlock inside a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void record_signal(int sig) { stop_signal.store(sig); }

}  // namespace

StopSignals::StopSignals() {
  stop_signal.store(0);
  struct sigaction sa {};
  sa.sa_handler = record_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &sa, &old_int_);
  ::sigaction(SIGTERM, &sa, &old_term_);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
}

int StopSignals::received() const { return stop_signal.load(); }

}  // namespace aggregate::detail::cli
