// The CPUs this process may really use: those of its affinity mask, capped by
// a cgroup CPU quota (what Slurm, Kubernetes and containers set) where one
// applies: what vfx -j defaults to and what the frei0r plug-ins' bands run on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vfxplatform {

// A file's contents, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// CPUs a quota of `quota` microseconds every `period` allows, rounded up
// (1.5 CPUs run 2 workers); 0: no quota. cgroup v2 writes both in cpu.max
// ("max 100000" or "150000 100000"), v1 in cpu.cfs_quota_us (-1: none) and
// cpu.cfs_period_us.
int32_t QuotaCpus(int64_t quota, int64_t period);

// The smallest quota over the process's cgroup and its parents, read through
// `read` from /proc/self/mountinfo, /proc/self/cgroup and the cgroup files
// (v2 and v1 alike); 0: none is set.
int32_t CgroupQuotaCpus(const FileReader& read);

// `affinity` CPUs (at least 1) capped by `quota` when it is set.
int32_t UsableCpus(int32_t affinity, int32_t quota);

// This process's: the affinity mask's CPUs (else the machine's), capped by
// its cgroup's quota.
int32_t UsableCpus();

}  // namespace vfxplatform
