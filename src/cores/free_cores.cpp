/*
 * Works out how many cores the process may use and fits a build's jobs and threads to them.
 * cores_free gathers the affinity count and the text of /proc/self/cgroup; cores_free_in starts
 * from that count and lowers it to the smallest quota, rounded up, that line_quota finds for the
 * lines of the text. line_quota picks the folders by cgroup version and takes the least quota of
 * the group and its ancestors. share_cores and describe_cut work apart from this, on a core count
 * the caller passes.
 */
#include "cores/free_cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

namespace aggregate::detail {

namespace {

// The line end that closes the system's files is dropped first; the rest must be a number as a
// whole, so "max" and "12x" both give nothing.
std::optional<double> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A small file of the system (read with the system's calls: the console
// program uses no streams).
std::optional<std::string> file_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // An error other than an interruption ends the reading like the end of the file, with the text
    // read so far.
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The folders of a group and of every group above it, below a mount.
std::vector<std::string> group_and_above(const std::string& mount, std::string path) {
  // "/a/b" below "/m" gives "/m/a/b", "/m/a" and "/m". A path that is not empty must start with
  // '/', as those of /proc/self/cgroup do, since each step cuts from the last slash.
  std::vector<std::string> folders;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    folders.push_back(mount + path);
    if (path.empty()) return folders;
    path.erase(path.rfind('/'));
  }
}

// The least quota of the folders; nothing when none sets one.
template <class Quota>
std::optional<double> least_quota(const std::vector<std::string>& folders, Quota quota_in) {
  // A group is held by the quotas of its ancestors too, so the tightest one counts.
  std::optional<double> least;
  for (const std::string& f : folders) {
    const std::optional<double> q = quota_in(f);
    if (q && (!least || *q < *least)) least = q;
  }
  return least;
}

std::optional<double> v2_quota(const std::string& folder) {
  const auto text = file_text(folder + "/cpu.max");
  return text ? quota_of_cpu_max(*text) : std::nullopt;
}

std::optional<double> v1_quota(const std::string& folder) {
  const auto quota = file_text(folder + "/cpu.cfs_quota_us");
  const auto period = file_text(folder + "/cpu.cfs_period_us");
  return quota && period ? quota_of_cfs(*quota, *period) : std::nullopt;
}

bool has_cpu_controller(std::string_view controllers) {
  // Whole names between commas are compared: "cpu,cpuacct" has the controller, "cpuset" has not.
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) return false;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

// The quota of one line "hierarchy:controllers:path" of /proc/self/cgroup.
std::optional<double> line_quota(std::string_view line, const std::string& root) {
  // Split at the first two colons only, as the path may hold more.
  const std::size_t a = line.find(':');
  const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view controllers = line.substr(a + 1, b - a - 1);
  const std::string path(line.substr(b + 1));
  if (controllers.empty()) {
    // An empty controller list marks the v2 line, as in "0::/path". cgroup.controllers at the root
    // shows that v2 is mounted there; otherwise its tree is sought under unified, as on hybrid
    // systems.
    const bool unified_at_root = exists(root + "/cgroup.controllers");
    return least_quota(group_and_above(unified_at_root ? root : root + "/unified", path), v2_quota);
  }
  if (!has_cpu_controller(controllers)) return std::nullopt;
  std::vector<std::string> folders = group_and_above(root + "/" + std::string(controllers), path);
  // A v1 mount may be named after the full controller list or plainly cpu, so both are tried; a
  // folder that is not there sets no quota.
  for (std::string& f : group_and_above(root + "/cpu", path)) folders.push_back(std::move(f));
  return least_quota(folders, v1_quota);
}

std::int32_t affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call can fail where the kernel's mask is larger than cpu_set_t; hardware_concurrency may
  // then give 0 for unknown, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

std::optional<double> quota_of_cpu_max(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<double> period = number(text.substr(space + 1));
  // Written as !(x > 0) so that NaN is turned away along with zero and negatives, before the
  // division.
  if (!period || !(*period > 0.0) || text.substr(0, space) == "max") return std::nullopt;
  const std::optional<double> quota = number(text.substr(0, space));
  if (!quota || !(*quota > 0.0)) return std::nullopt;
  return *quota / *period;
}

std::optional<double> quota_of_cfs(std::string_view quota, std::string_view period) {
  const std::optional<double> q = number(quota), p = number(period);
  if (!q || !p || !(*q > 0.0) || !(*p > 0.0)) return std::nullopt;
  return *q / *p;
}

std::int32_t cores_free_in(std::string_view proc_self_cgroup, const std::string& cgroup_root,
                           std::int32_t cpus) {
  std::int32_t cores = std::max(1, cpus);
  while (!proc_self_cgroup.empty()) {
    const std::size_t end = proc_self_cgroup.find('\n');
    const std::optional<double> q = line_quota(proc_self_cgroup.substr(0, end), cgroup_root);
    // A quota of 1.5 allows 2 cores and one of 0.2 still allows 1.
    if (q) cores = std::min(cores, static_cast<std::int32_t>(std::max(1.0, std::ceil(*q))));
    if (end == std::string_view::npos) break;
    proc_self_cgroup.remove_prefix(end + 1);
  }
  return cores;
}

std::int32_t cores_free() {
  // Without a readable cgroup file the empty text leaves the affinity count as it is.
  const std::optional<std::string> groups = file_text("/proc/self/cgroup");
  return cores_free_in(groups ? *groups : std::string(), "/sys/fs/cgroup", affinity_cpus());
}

CoreShare share_cores(std::int64_t jobs, std::int64_t threads, std::int64_t cores) {
  cores = std::max<std::int64_t>(cores, 1);
  if (jobs * threads <= cores) return CoreShare{jobs, threads, false};
  // Jobs first, then threads by whole division: 4 jobs of 4 threads on 10 cores stay 4 jobs with
  // 10 / 4 = 2 threads, using 8; 15 jobs of 4 on 15 cores get 1 thread each.
  const std::int64_t j = std::min(jobs, cores);
  return CoreShare{j, std::max<std::int64_t>(1, std::min(threads, cores / j)), true};
}

std::string describe_cut(const std::string& request, const CoreShare& asked,
                         const CoreShare& given, std::int64_t cores) {
  const auto plural = [](std::int64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  return request + " asks for " + plural(asked.jobs * asked.threads, "thread") +
         " and " + plural(cores, "core") + (cores == 1 ? " is" : " are") +
         " free to this process: building " + std::to_string(given.jobs) + " at once, " +
         plural(given.threads, "thread") + " each";
}

}  // namespace aggregate::detail
