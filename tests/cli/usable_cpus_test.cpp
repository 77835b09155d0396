// What -j defaults to: the affinity mask's CPUs capped by a cgroup quota, read
// from the process's own cgroup (v1 or v2, inside a container or not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "frame/platform/usable_cpus.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vfxplatform {
namespace {

// In a mount line the fourth field is the part of the hierarchy being shown and the fifth is where
// it appears. With / as the root, a process in group /job has its limit in
// /sys/fs/cgroup/job/cpu.max.
const char kV2Mount[] = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// Each v1 controller has its own mount, so the cpu quota must be read below the line whose options
// after the dash name cpu. The shared:12 field appears on one line alone, so the dash is not at a
// fixed field position.
const char kV1Mounts[] =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
// A container without a cgroup namespace: its mount shows only its own part.
const char kV1ContainerMounts[] =
    "37 36 0:33 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n";

// One imagined machine: files maps an absolute path to its contents, and a path that is absent
// acts as a file that cannot be read. An expected cpus of 0 means that no quota applies, not that
// no CPU is available.
struct QuotaCase {
  const char* what;
  std::map<std::string, std::string> files;
  int32_t cpus;
};

TEST(UsableCpus, QuotaOfTheOwnCgroupAndItsParents) {
  // A quota is divided by its period and rounded up: 150000 / 100000 gives 2, and 20000 / 100000
  // gives 1. Where several limits apply, the smallest wins, so a parent with 1 CPU caps a child
  // with 4. In the container case the mount root /docker/abc is taken off the process's group
  // path, which leaves the mount point itself as the folder, and 50000 / 25000 gives 2. The memory
  // group's files would give 1 if the wrong v1 hierarchy were read.
  const QuotaCase cases[] = {
      {"v2 without a limit", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/user.slice/job\n"},
                              {"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"}}, 0},
      {"v2 quota of 2 CPUs", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/job\n"},
                              {"/sys/fs/cgroup/job/cpu.max", "200000 100000\n"}}, 2},
      {"v2 quota of 1.5 CPUs rounds up", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/job\n"},
                                          {"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}}, 2},
      {"v2 quota below one CPU", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/job\n"},
                                  {"/sys/fs/cgroup/job/cpu.max", "20000 100000\n"}}, 1},
      {"v2 parent's quota caps the child's", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/pod/c1\n"},
                                              {"/sys/fs/cgroup/pod/cpu.max", "100000 100000"},
                                              {"/sys/fs/cgroup/pod/c1/cpu.max", "400000 100000"}}, 1},
      {"v2 in a cgroup namespace", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/\n"},
                                    {"/sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3},
      {"v1 without a limit", {{"/proc/self/mountinfo", kV1Mounts}, {"/proc/self/cgroup", "4:cpu,cpuacct:/slurm/job1\n"},
                              {"/sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_quota_us", "-1\n"},
                              {"/sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_period_us", "100000\n"}}, 0},
      {"v1 quota of 4 CPUs", {{"/proc/self/mountinfo", kV1Mounts},
                              {"/proc/self/cgroup", "5:memory:/other\n4:cpu,cpuacct:/slurm/job1\n"},
                              {"/sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_quota_us", "400000\n"},
                              {"/sys/fs/cgroup/cpu,cpuacct/slurm/job1/cpu.cfs_period_us", "100000\n"},
                              {"/sys/fs/cgroup/memory/other/cpu.cfs_quota_us", "100000\n"},
                              {"/sys/fs/cgroup/memory/other/cpu.cfs_period_us", "100000\n"}}, 4},
      {"v1 container whose mount root is its cgroup", {{"/proc/self/mountinfo", kV1ContainerMounts},
                                                       {"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
                                                       {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "50000\n"},
                                                       {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "25000\n"}}, 2},
      {"v1 and v2 both mounted: the smaller", {{"/proc/self/mountinfo", std::string(kV1Mounts) + kV2Mount},
                                               {"/proc/self/cgroup", "4:cpu,cpuacct:/a\n0::/b\n"},
                                               {"/sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "600000"},
                                               {"/sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000"},
                                               {"/sys/fs/cgroup/b/cpu.max", "300000 100000"}}, 3},
      {"no cgroup files at all", {}, 0},
      {"files that say nothing readable", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/job\n"},
                                           {"/sys/fs/cgroup/job/cpu.max", "lots\n"}}, 0},
      {"a zero period", {{"/proc/self/mountinfo", kV2Mount}, {"/proc/self/cgroup", "0::/job\n"},
                         {"/sys/fs/cgroup/job/cpu.max", "100000 0\n"}}, 0},
  };
  for (const QuotaCase& c : cases) {
    // The lookup compares whole strings, so the code under test must ask for a path exactly as it
    // is spelled in the map. For the group / that is /sys/fs/cgroup/cpu.max, with no doubled
    // slash. The lambda refers to c and must not outlive this turn of the loop.
    const FileReader read = [&c](const std::string& path) -> std::optional<std::string> {
      const auto found = c.files.find(path);
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(CgroupQuotaCpus(read), c.cpus) << c.what;
  }
}

// The smaller of the two counts wins, except that a quota of 0 leaves the affinity count alone:
// {8, 0} stays 8, while {8, 2} becomes 2. An affinity count of 0 still gives 1, so a caller gets
// at least one worker.
TEST(UsableCpus, AffinityCappedByTheQuota) {
  const struct {
    int32_t affinity, quota, cpus;
  } cases[] = {{8, 0, 8}, {8, 2, 2}, {2, 8, 2}, {0, 0, 1}, {1, 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(UsableCpus(c.affinity, c.quota), c.cpus) << c.affinity << " CPUs, a quota of " << c.quota;
}

#if !defined(_WIN32)
// The process's own count as taskset leaves it, through the real files.
TEST(UsableCpus, FollowsTaskset) {
  // The shell's exit status tells whether the tool can be run. GTEST_SKIP leaves the test at once,
  // so nothing below runs without it.
  if (std::system("taskset -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "taskset is not installed";
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "this machine has one CPU";
  const char* report = std::getenv("VFX_USABLE_CPUS_REPORT");
  // The path has to be checked before it is joined to the command, because appending a null
  // pointer to a std::string is undefined.
  ASSERT_NE(report, nullptr);
  const std::string command = std::string("taskset -c 0,1 ") + report;
  // The count is taken in a child process, since taskset narrows the mask of the program it starts
  // and leaves this one's mask as it was.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int printed = 0;
  const int fields = std::fscanf(pipe, "%d", &printed);
  // The pipe is closed before the parsed field count is checked, so output that cannot be read
  // does not leave the child unreaped. A non-zero status means that taskset or the report program
  // failed.
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_EQ(fields, 1);
  // Two CPUs, unless a quota of this process's cgroup allows fewer.
  EXPECT_EQ(printed, std::min(2, UsableCpus()));
}
#endif

}  // namespace
}  // namespace vfxplatform
