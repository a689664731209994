#pragma once

// Work shared among threads so that the result does not depend on how many
// there are: the work is cut into tasks by a rule of the problem alone
// (never of the thread count), each task writes what it finds into a place
// of its own, and the caller combines the tasks' results in the order of
// the tasks. Threads only decide which task runs where and when.

#include <cstdint>
#include <functional>
#include <vector>

namespace aggregate::detail::analysis {

// The threads to use for `threads`: itself when positive, every core the
// machine reports when 0 (at least 1).
int thread_count(int threads);

// Calls task(k, worker) once for every k in [0, tasks), on up to `threads`
// threads (as thread_count); worker is the index, in [0, workers), of the
// thread that runs the task, for scratch space kept per thread. The first
// exception thrown by a task is rethrown here once every thread has
// stopped (the remaining tasks are then skipped).
void run_tasks(std::int64_t tasks, int threads,
               const std::function<void(std::int64_t task, int worker)>& task);

// The threads run_tasks uses for that many tasks: min(thread_count, tasks),
// at least 1.
int workers_for(std::int64_t tasks, int threads);

// Rows [first[b], first[b + 1]) of the pairs (i, j), i < j < n, cut into
// `blocks` runs of about equal numbers of pairs; first.front() = 0 and
// first.back() = n. A function of n and blocks alone.
std::vector<std::int64_t> pair_row_blocks(std::int64_t n, std::int64_t blocks);

}  // namespace aggregate::detail::analysis
