/*
 * Tasks are handed out through a shared atomic counter, so a thread that finishes early takes the
 * next index. The calling thread works too, as worker 0, beside workers - 1 started threads.
 * pair_row_blocks supplies cuts of a triangular pair loop that can serve as such tasks.
 */
#include "analysis/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace aggregate::detail::analysis {

int thread_count(int threads) {
  if (threads > 0) return threads;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int workers_for(std::int64_t tasks, int threads) {
  return static_cast<int>(std::clamp<std::int64_t>(tasks, 1, thread_count(threads)));
}

void run_tasks(std::int64_t tasks, int threads,
               const std::function<void(std::int64_t, int)>& task) {
  if (tasks <= 0) return;
  const int workers = workers_for(tasks, threads);
  if (workers == 1) {
    for (std::int64_t k = 0; k < tasks; ++k) task(k, 0);
    return;
  }
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  auto work = [&](int worker) {
    for (std::int64_t k = next++; k < tasks && !failed; k = next++) {
      try {
        task(k, worker);
      } catch (...) {
        // The lock lets one exception win when several tasks fail together; failed then stops the
        // handing out of work, while tasks already running finish.
        const std::lock_guard<std::mutex> lock(error_lock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> team;
  team.reserve(static_cast<std::size_t>(workers - 1));
  try {
    for (int w = 1; w < workers; ++w) team.emplace_back(work, w);
  } catch (...) {
    // No thread could be started: the ones that were finish the work.
  }
  work(0);
  // Joining comes before the rethrow because the threads hold references to this function's
  // locals.
  for (std::thread& t : team) t.join();
  if (error) std::rethrow_exception(error);
}

std::vector<std::int64_t> pair_row_blocks(std::int64_t n, std::int64_t blocks) {
  blocks = std::clamp<std::int64_t>(blocks, 1, std::max<std::int64_t>(n, 1));
  const double total = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
  std::vector<std::int64_t> first{0};
  std::int64_t row = 0;
  double done = 0;  // pairs of the rows before `row`
  for (std::int64_t b = 1; b < blocks; ++b) {
    const double target = total * static_cast<double>(b) / static_cast<double>(blocks);
    // Whole rows are taken while they fit under the target. For n = 5 and 2 blocks the target is 5
    // of 10 pairs: row 0 brings 4, row 1 would make 7, so the cuts are 0, 1, 5.
    while (row < n && done + static_cast<double>(n - 1 - row) <= target) {
      done += static_cast<double>(n - 1 - row);
      ++row;
    }
    // A long row can span several targets; skipping the repeated cut avoids empty blocks, so fewer
    // blocks than asked for may come back.
    if (row > first.back()) first.push_back(row);
  }
  if (first.back() != n) first.push_back(n);
  return first;
}

}  // namespace aggregate::detail::analysis
