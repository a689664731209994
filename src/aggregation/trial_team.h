#pragma once

// The threads that test the trials of a merge side by side. A team belongs
// to one build: the build makes it with the number of threads it may use,
// the calling thread counted, and it starts the other threads only when a
// merge first asks for them, so a build that never needs them starts none.
// Between two rounds its threads spin briefly, then sleep until the next
// round or the end of the build.
//
// A round runs one task on every member that joins it, the calling thread
// being member 0, and returns when every member that joined has returned
// from it. The task shares the work out itself (the trials of a merge are
// taken one chunk at a time), so the calling thread can close a round as
// soon as the work is taken, whether or not every thread has woken up to
// join it: a thread that comes late finds the round closed and waits for
// the next one. A team that could start fewer threads than it was given
// works with those it has.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace aggregate::detail {

class TrialTeam {
 public:
  // threads: the members wanted, the calling thread included; values below
  // 1 count as 1.
  explicit TrialTeam(std::int32_t threads);
  ~TrialTeam();
  TrialTeam(const TrialTeam&) = delete;
  TrialTeam& operator=(const TrialTeam&) = delete;

  // Members that a round may run on: the threads wanted until the first
  // round, the threads actually running from then on.
  std::int32_t size() const { return size_; }

  // Calls task(member) on every member and returns when all have returned.
  template <class Task>
  void run(Task& task) {
    run_erased(&call<Task>, &task);
  }

 private:
  template <class Task>
  static void call(void* task, std::int32_t member) {
    (*static_cast<Task*>(task))(member);
  }
  void run_erased(void (*fn)(void*, std::int32_t), void* task);
  void start();
  void serve(std::int32_t member);

  std::int32_t size_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  // The round's task, written by member 0 before it opens the round.
  void (*fn_)(void*, std::int32_t) = nullptr;
  void* task_ = nullptr;
  std::atomic<bool> closing_{false};  // read by the threads at every round
  // The gate of the rounds: the number of the round in the high 32 bits,
  // whether it is closed in bit 31, and the members other than 0 inside it
  // in the low bits. A thread joins the open round by raising the count,
  // and leaves it by lowering it.
  std::atomic<std::uint64_t> gate_{closed};
  static constexpr std::uint64_t closed = std::uint64_t{1} << 31;
  static constexpr std::uint64_t inside_mask = closed - 1;
};

}  // namespace aggregate::detail
