#include "aggregation/trial_team.h"

#include <system_error>

namespace aggregate::detail {

namespace {

// The rounds of a merge follow one another within microseconds, and the
// merges of a build often within a few tens: a waiting thread polls for
// about that long (a pause takes some tens of nanoseconds) before it sleeps.
constexpr int spins = 2000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until the gate no longer holds `old`; returns its new value.
std::uint64_t await_change(const std::atomic<std::uint64_t>& a, std::uint64_t old) {
  for (int i = 0; i < spins; ++i) {
    const std::uint64_t now = a.load(std::memory_order_acquire);
    if (now != old) return now;
    relax();
  }
  for (;;) {
    a.wait(old, std::memory_order_acquire);
    const std::uint64_t now = a.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

TrialTeam::TrialTeam(std::int32_t threads) : size_(threads < 1 ? 1 : threads) {}

TrialTeam::~TrialTeam() {
  if (threads_.empty()) return;
  closing_.store(true, std::memory_order_relaxed);
  // A round number no thread has seen, closed: every thread wakes, reads
  // closing_ and ends.
  gate_.store(((gate_.load(std::memory_order_relaxed) >> 32) + 1) << 32 | closed,
              std::memory_order_release);
  gate_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TrialTeam::start() {
  started_ = true;
  threads_.reserve(static_cast<std::size_t>(size_ - 1));
  for (std::int32_t m = 1; m < size_; ++m) {
    try {
      threads_.emplace_back(&TrialTeam::serve, this, m);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads
    }
  }
  size_ = static_cast<std::int32_t>(threads_.size()) + 1;
}

void TrialTeam::serve(std::int32_t member) {
  std::uint64_t last = 0;  // the number of the last round this thread saw
  std::uint64_t g = gate_.load(std::memory_order_acquire);
  for (;;) {
    while ((g >> 32) == last) g = await_change(gate_, g);
    last = g >> 32;
    if (closing_.load(std::memory_order_relaxed)) return;
    // Join the round unless it is closed already (or a later one opened).
    bool joined = false;
    while ((g >> 32) == last && (g & closed) == 0) {
      if (gate_.compare_exchange_weak(g, g + 1, std::memory_order_acquire)) {
        joined = true;
        break;
      }
    }
    if (!joined) continue;
    fn_(task_, member);
    g = gate_.fetch_sub(1, std::memory_order_release) - 1;
    if ((g & closed) != 0 && (g & inside_mask) == 0) gate_.notify_all();
  }
}

void TrialTeam::run_erased(void (*fn)(void*, std::int32_t), void* task) {
  if (!started_) start();
  if (threads_.empty()) {
    fn(task, 0);
    return;
  }
  fn_ = fn;
  task_ = task;
  const std::uint64_t round = (gate_.load(std::memory_order_relaxed) >> 32) + 1;
  gate_.store(round << 32, std::memory_order_release);
  gate_.notify_all();
  fn(task, 0);
  // The work is taken: close the round and wait for the members inside.
  std::uint64_t g = gate_.fetch_or(closed, std::memory_order_acq_rel) | closed;
  while ((g & inside_mask) != 0) g = await_change(gate_, g);
  std::atomic_thread_fence(std::memory_order_acquire);
}

}  // namespace aggregate::detail
