// The cores free to the process: the quota texts of both cgroup versions,
// the groups above the process's own (a fake /sys/fs/cgroup tree), and the
// share of the cores between builds at once and threads of each.

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cores/free_cores.h"
#include "test_support.h"

using namespace aggregate::detail;
namespace fs = std::filesystem;

namespace {

TEST(FreeCores, QuotaTextsOfBothVersions) {
  struct Case {
    const char* text;
    std::optional<double> cores;
  };
  const Case cpu_max[] = {
      {"max 100000\n", std::nullopt}, {"150000 100000\n", 1.5}, {"400000 100000", 4.0},
      {"50000 100000\n", 0.5},        {"0 100000", std::nullopt}, {"x 100000", std::nullopt},
      {"100000", std::nullopt},       {"100000 0", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cpu_max) EXPECT_EQ(quota_of_cpu_max(c.text), c.cores) << c.text;
  EXPECT_EQ(quota_of_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(quota_of_cfs("250000\n", "100000\n"), 2.5);
  EXPECT_EQ(quota_of_cfs("250000", "0"), std::nullopt);
  EXPECT_EQ(quota_of_cfs("many", "100000"), std::nullopt);
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The least quota of the process's group and the groups above it, rounded
// up, within the CPUs; a mount that is absent or sets no quota leaves them.
TEST(FreeCores, QuotaOfTheGroupAndTheGroupsAbove) {
  const test_support::ScratchDir tmp;
  const fs::path v2 = tmp / "v2";
  write(v2 / "cgroup.controllers", "cpu memory\n");
  write(v2 / "jobs/cpu.max", "300000 100000\n");
  write(v2 / "jobs/job7/cpu.max", "max 100000\n");
  write(v2 / "jobs/job7/step0/cpu.max", "max 100000\n");
  EXPECT_EQ(cores_free_in("0::/jobs/job7/step0\n", v2.string(), 16), 3);
  EXPECT_EQ(cores_free_in("0::/jobs/job7/step0\n", v2.string(), 2), 2);
  write(v2 / "jobs/job7/cpu.max", "120000 100000\n");
  EXPECT_EQ(cores_free_in("0::/jobs/job7/step0\n", v2.string(), 16), 2);
  EXPECT_EQ(cores_free_in("0::/elsewhere\n", v2.string(), 16), 16);

  // Version 1 (and the hybrid layout, version 2 below unified/).
  const fs::path v1 = tmp / "v1";
  write(v1 / "cpu,cpuacct/slurm/cpu.cfs_quota_us", "-1\n");
  write(v1 / "cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n");
  write(v1 / "cpu,cpuacct/slurm/uid_0/cpu.cfs_quota_us", "450000\n");
  write(v1 / "cpu,cpuacct/slurm/uid_0/cpu.cfs_period_us", "100000\n");
  write(v1 / "unified/slurm/cpu.max", "max 100000\n");
  const std::string groups = "12:memory:/slurm/uid_0\n4:cpu,cpuacct:/slurm/uid_0\n0::/slurm\n";
  EXPECT_EQ(cores_free_in(groups, v1.string(), 16), 5);
  EXPECT_EQ(cores_free_in("4:cpuset:/slurm/uid_0\n", v1.string(), 16), 16);
  EXPECT_EQ(cores_free_in("", v1.string(), 0), 1);
}

TEST(FreeCores, OfThisProcessWithinItsCpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cores = cores_free();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, CPU_COUNT(&set));
}

// Jobs kept up to the cores, the threads of each cut to what is left; a
// request within the cores unchanged.
TEST(FreeCores, ShareOfJobsAndThreads) {
  struct Case {
    std::int64_t jobs, threads, cores;
    CoreShare share;
  };
  const Case cases[] = {
      {15, 1, 15, {15, 1, false}}, {3, 5, 15, {3, 5, false}}, {15, 4, 15, {15, 1, true}},
      {2, 15, 15, {2, 7, true}},   {1, 32, 15, {1, 15, true}}, {64, 1, 15, {15, 1, true}},
      {4, 4, 1, {1, 1, true}},     {1, 1, 0, {1, 1, false}},
  };
  for (const Case& c : cases) {
    const CoreShare s = share_cores(c.jobs, c.threads, c.cores);
    EXPECT_EQ(s.jobs, c.share.jobs) << c.jobs << " x " << c.threads << " on " << c.cores;
    EXPECT_EQ(s.threads, c.share.threads) << c.jobs << " x " << c.threads << " on " << c.cores;
    EXPECT_EQ(s.cut, c.share.cut) << c.jobs << " x " << c.threads << " on " << c.cores;
    if (s.cut) {
      EXPECT_LE(s.jobs * s.threads, c.cores);
    }
  }
  EXPECT_EQ(describe_cut("--jobs 15 with --threads 4", {15, 4, false}, {15, 1, true}, 15),
            "--jobs 15 with --threads 4 asks for 60 threads and 15 cores are free to this "
            "process: building 15 at once, 1 thread each");
}

}  // namespace
