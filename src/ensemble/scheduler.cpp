/*
 * Runs a client's jobs on worker threads, numbering them with tickets and retiring the tickets in
 * the order they were given out. Each worker loops through take, the job's run and finished, while
 * the calling thread starts the workers, ticks the observer until they have ended, joins them and
 * reports. One mutex guards the tickets, the running count and the first failure; the builds run
 * outside it. Cancellation reaches a build through its events, whose callbacks throw.
 */
#include "ensemble/scheduler.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace aggregate::detail::ensemble {

namespace {

// Thrown out of a build whose run was cancelled; never leaves the scheduler.
struct Cancelled {};

// The events of one worker's builds: the share of the aggregate that the
// largest cluster holds, and the cancellation of the run.
class BuildWatch final : public aggregate::Events {
 public:
  explicit BuildWatch(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  void merge_not_combined(std::int32_t, std::int32_t) override { look(); }
  void monomer_not_fit(std::int32_t, float, float) override { look(); }
  void progress(const aggregate::Progress& p) override {
    if (p.npart > 0)
      share_.store(static_cast<double>(p.largest) / p.npart, std::memory_order_relaxed);
    look();
  }
  void reset() { share_.store(0, std::memory_order_relaxed); }
  double share() const { return share_.load(std::memory_order_relaxed); }

 private:
  // The exception unwinds the build from inside its own callback, so a cancelled build ends at its
  // next event. work() catches it apart from other exceptions and records no failure.
  void look() const {
    if (cancel_.load(std::memory_order_relaxed)) throw Cancelled{};
  }
  const std::atomic<bool>& cancel_;
  std::atomic<double> share_{0};
};

}  // namespace

struct Scheduler::Worker {
  explicit Worker(const std::atomic<bool>& cancel) : watch(cancel) {}
  BuildWatch watch;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

double Scheduler::in_progress() const {
  std::lock_guard lock(mutex_);
  double sum = 0;
  for (const auto& w : workers_) sum += w->watch.share();
  return sum;
}

std::optional<std::int64_t> Scheduler::take(Jobs& jobs, RunFlags& flags) {
  std::lock_guard lock(mutex_);
  if (flags.stop_taking.load() || flags.cancel.load()) return std::nullopt;
  if (!jobs.take(next_ticket_)) return std::nullopt;
  // Keeps one entry in open_ for each ticket from oldest_ to next_ticket_ - 1, which is what lets
  // finished() index it by ticket - oldest_.
  open_.push_back(false);
  return next_ticket_++;
}

// Marks the ticket done and finishes every ticket, oldest first, whose
// predecessors are all done.
void Scheduler::finished(Jobs& jobs, std::int64_t ticket) {
  std::lock_guard lock(mutex_);
  // With tickets 0, 1 and 2 open, 2 ending first only sets its entry; 0 ending then retires 0 and
  // stops at 1; 1 ending retires 1 and 2 together.
  open_[static_cast<std::size_t>(ticket - oldest_)] = true;
  while (!open_.empty() && open_.front()) {
    open_.pop_front();
    jobs.finish(oldest_++);
  }
}

void Scheduler::fail(std::exception_ptr e, RunFlags& flags) {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = std::move(e);
  flags.stop_taking.store(true);
}

void Scheduler::work(Worker& w, Jobs& jobs, RunFlags& flags) {
  aggregate::Error error;
  const std::unique_ptr<aggregate::Workspace> ws = aggregate::Workspace::create(&error);
  if (!ws) {
    std::lock_guard lock(mutex_);
    if (start_failure_.empty()) start_failure_ = error.message;
    flags.stop_taking.store(true);
  }
  while (ws) {
    const std::optional<std::int64_t> ticket = take(jobs, flags);
    if (!ticket) break;
    try {
      jobs.run(*ticket, *ws, w.watch);
    } catch (const Cancelled&) {
    } catch (...) {
      fail(std::current_exception(), flags);
    }
    // Done after an exception too: a ticket never marked would hold back every later one. The
    // share is cleared first, so in_progress() no longer counts this build when its ticket is
    // retired.
    w.watch.reset();
    finished(jobs, *ticket);
  }
  std::lock_guard lock(mutex_);
  --running_;
  ended_.notify_all();
}

// Starts the workers; a thread the system refuses stops the run there.
std::string Scheduler::start(std::vector<std::thread>& threads, Jobs& jobs, int workers,
                             RunFlags& flags) {
  for (int k = 0; k < workers; ++k) {
    Worker* w = nullptr;
    {
      std::lock_guard lock(mutex_);
      workers_.push_back(std::make_unique<Worker>(flags.cancel));
      w = workers_.back().get();
      // Counted before the thread exists, or wait() could find 0 and return while a new worker had
      // yet to begin.
      ++running_;
    }
    try {
      threads.emplace_back(&Scheduler::work, this, std::ref(*w), std::ref(jobs), std::ref(flags));
    } catch (const std::system_error& e) {
      std::lock_guard lock(mutex_);
      --running_;
      flags.stop_taking.store(true);
      return "cannot start worker " + std::to_string(k + 1) + " of " + std::to_string(workers) +
             ": " + e.code().message();
    }
  }
  return "";
}

void Scheduler::wait(RunFlags& flags, Observer* observer, std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  while (running_ > 0) {
    if (ended_.wait_for(lock, interval, [&] { return running_ == 0; })) break;
    if (observer == nullptr) continue;
    lock.unlock();
    try {
      observer->tick();
    } catch (...) {
      // The wait at the top of the loop needs the lock held again. The loop goes on after the
      // failure because the workers still use the jobs until running_ reaches 0.
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      flags.stop_taking.store(true);
      flags.cancel.store(true);
      continue;
    }
    lock.lock();
  }
}

std::string Scheduler::run(Jobs& jobs, int workers, RunFlags& flags, Observer* observer,
                           std::chrono::milliseconds interval) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(std::max(workers, 1)));
  std::string why = start(threads, jobs, std::max(workers, 1), flags);
  wait(flags, observer, interval);
  for (std::thread& t : threads) t.join();
  // The joins make failure_ readable without the lock. An exception takes precedence over a worker
  // that could not start.
  if (failure_) std::rethrow_exception(failure_);
  if (why.empty()) why = start_failure_;
  return why;
}

}  // namespace aggregate::detail::ensemble
