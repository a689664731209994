#pragma once

// The cores free to the process: what a build's team of threads and the
// tools' jobs are sized to. The CPUs the process may run on (its affinity
// mask, as taskset, cpusets and Slurm set it), bounded by the CPU quota of
// its control groups (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, of its own group and of every group above it, as
// containers and Slurm set them), rounded up, and at least 1. Other
// processes' load is not subtracted: the system shares the cores among
// all that run, and the team measures what it actually gets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aggregate::detail {

std::int32_t cores_free();

// The same, read from a copy of /proc/self/cgroup and a folder standing
// for /sys/fs/cgroup, for `cpus` CPUs in the affinity mask.
std::int32_t cores_free_in(std::string_view proc_self_cgroup, const std::string& cgroup_root,
                           std::int32_t cpus);

// A quota in cores: from the text of cpu.max ("max 100000" is none,
// "150000 100000" is 1.5), from cpu.cfs_quota_us and cpu.cfs_period_us
// ("-1" is none); nothing for text that is neither.
std::optional<double> quota_of_cpu_max(std::string_view text);
std::optional<double> quota_of_cfs(std::string_view quota, std::string_view period);

// Builds at once (jobs) and threads of each, cut so that their product
// stays within `cores`: the jobs (which scale best) kept up to the cores,
// the threads of each cut to the cores left for it; `cut` when either was.
struct CoreShare {
  std::int64_t jobs, threads;
  bool cut;
};
CoreShare share_cores(std::int64_t jobs, std::int64_t threads, std::int64_t cores);

// The message of a cut share, after the words of the request: "--jobs 15
// with --threads 4 asks for 60 threads and 15 cores are free to this
// process: building 15 at once, 1 thread each".
std::string describe_cut(const std::string& request, const CoreShare& asked,
                         const CoreShare& given, std::int64_t cores);

}  // namespace aggregate::detail
