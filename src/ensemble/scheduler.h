#pragma once

// The scheduler of an ensemble's builds: jobs taken one at a time by
// workers on threads of their own, each worker with a workspace of its own,
// each job finished in the order it was taken, whatever the order in which
// the builds end. aggtool's batches and the Python module's batch() both
// run on it.
//
// The jobs are the client's (Jobs below): the scheduler numbers them as it
// takes them, runs each on a worker with that worker's workspace and an
// Events sink to pass to the build, and hands them back in order. Two flags
// stop a run: `stop_taking` ends it after the builds in progress (aggtool on
// SIGINT or SIGTERM, or after a failure); `cancel` also ends the builds in
// progress within one merge (the Python module on Ctrl-C), by throwing out
// of their events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aggregate/aggregate.h"

namespace aggregate::detail::ensemble {

class Jobs {
 public:
  virtual ~Jobs() = default;
  // Under the scheduler's lock: takes the next job as `ticket` (0, 1, 2 ...
  // in the order taken); false when there is none left.
  virtual bool take(std::int64_t ticket) = 0;
  // On a worker's thread, without the lock: does job `ticket`, passing
  // `events` to its build (it measures how far the build has come and
  // stops it when the run is cancelled). What it throws ends the run and
  // reaches the caller of Scheduler::run.
  virtual void run(std::int64_t ticket, aggregate::Workspace& workspace,
                   aggregate::Events& events) = 0;
  // Under the lock, once every earlier ticket is finished: job `ticket`
  // is done (ran or was abandoned by an exception).
  virtual void finish(std::int64_t ticket) = 0;
};

// What the calling thread does while the workers run: called every
// `interval`, without the lock, until they have all ended.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void tick() = 0;
};

struct RunFlags {
  std::atomic<bool> stop_taking{false};
  std::atomic<bool> cancel{false};
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `workers` (at least 1) workers over the jobs and returns once
  // every one has ended. A worker that cannot start (no workspace, no
  // thread) stops the run: the message says why, and the jobs started
  // still finish. An exception of Jobs::run or of the observer is
  // rethrown once the workers have ended.
  std::string run(Jobs& jobs, int workers, RunFlags& flags, Observer* observer = nullptr,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(200));

  // Calls f() under the scheduler's lock: what Jobs::take and finish
  // change may be read there (from the observer, for instance).
  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f();
  }

  // The builds in progress, each counted by the share of its aggregate
  // that its largest cluster holds (0 to 1 each).
  double in_progress() const;

 private:
  struct Worker;
  void work(Worker& w, Jobs& jobs, RunFlags& flags);
  std::optional<std::int64_t> take(Jobs& jobs, RunFlags& flags);
  void finished(Jobs& jobs, std::int64_t ticket);
  void fail(std::exception_ptr e, RunFlags& flags);
  std::string start(std::vector<std::thread>& threads, Jobs& jobs, int workers,
                    RunFlags& flags);
  void wait(RunFlags& flags, Observer* observer, std::chrono::milliseconds interval);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::int64_t next_ticket_ = 0;
  std::deque<bool> open_;  // tickets from the oldest unfinished on: finished yet?
  std::int64_t oldest_ = 0;
  int running_ = 0;
  std::exception_ptr failure_;
  std::string start_failure_;
};

}  // namespace aggregate::detail::ensemble
