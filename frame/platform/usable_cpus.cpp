/*
 * Counts the CPUs in the process's affinity mask and, outside Windows, caps that count with the
 * tightest cgroup CPU quota. The quota search takes the mounted cgroup hierarchies from mountinfo,
 * matches each with the process's own line in /proc/self/cgroup, then reads quota files from that
 * folder up to the mount point. It sees the system only through the FileReader it is given. In the
 * quota functions 0 means no limit, and a file that is missing or does not parse counts as no
 * limit too.
 */
#include "frame/platform/usable_cpus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace vfxplatform {

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream words(line);
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

// The whole text has to be a number: "max" or a trailing space gives nothing, while "-1" parses
// and is left for QuotaCpus to turn into 0.
std::optional<int64_t> Number(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool HasController(const std::string& list, const std::string& controller) {
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');)
    if (item == controller) return true;
  return false;
}

// A cgroup hierarchy as mounted: `root` is the cgroup shown at `mountPoint`
// (not "/" inside a container that sees only its own part).
struct Hierarchy {
  std::string root, mountPoint;
  bool v2 = false;
};

std::vector<Hierarchy> CpuHierarchies(const std::string& mountinfo) {
  std::vector<Hierarchy> found;
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::vector<std::string> f = Fields(line);
    const auto dash = std::find(f.begin(), f.end(), "-");
    // The optional fields vary in number, so the type is located from the dash; requiring three
    // words after it keeps dash[3] in range.
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type == "cgroup2") found.push_back({f[3], f[4], true});
    if (type == "cgroup" && HasController(dash[3], "cpu")) found.push_back({f[3], f[4], false});
  }
  return found;
}

// The folder of the process's cgroup in `h`, from its line of /proc/self/cgroup.
std::optional<std::string> OwnFolder(const Hierarchy& h, const std::string& cgroups) {
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // A v2 entry reads "0::/path", with no controllers; a v1 entry is known by its controller
    // list.
    if (h.v2 ? line.compare(0, first, "0") != 0 || !controllers.empty() : !HasController(controllers, "cpu")) continue;
    std::string path = line.substr(second + 1);
    // With root "/box" and mount point "/cg", the path "/box/job" becomes "/cg/job". A path
    // outside the root is not visible through this mount.
    if (h.root != "/") {
      if (path.compare(0, h.root.size(), h.root) != 0) return std::nullopt;
      path.erase(0, h.root.size());
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
    return h.mountPoint + path;
  }
  return std::nullopt;
}

// Dropping the newline matters to Number, which would reject "100000\n".
std::optional<std::string> FirstLine(const FileReader& read, const std::string& path) {
  std::optional<std::string> text = read(path);
  if (!text) return std::nullopt;
  const size_t end = text->find('\n');
  if (end != std::string::npos) text->erase(end);
  return text;
}

int32_t QuotaIn(const Hierarchy& h, const std::string& folder, const FileReader& read) {
  if (h.v2) {
    const std::optional<std::string> max = FirstLine(read, folder + "/cpu.max");
    if (!max) return 0;
    const std::vector<std::string> f = Fields(*max);
    if (f.size() != 2 || f[0] == "max") return 0;
    const auto quota = Number(f[0]), period = Number(f[1]);
    return quota && period ? QuotaCpus(*quota, *period) : 0;
  }
  const auto quota = FirstLine(read, folder + "/cpu.cfs_quota_us"), period = FirstLine(read, folder + "/cpu.cfs_period_us");
  if (!quota || !period) return 0;
  const auto q = Number(*quota), p = Number(*period);
  return q && p ? QuotaCpus(*q, *p) : 0;
}

}  // namespace

int32_t QuotaCpus(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // Rounds up: (150000 + 99999) / 100000 gives 2.
  const int64_t cpus = (quota + period - 1) / period;
  return static_cast<int32_t>(std::min<int64_t>(cpus, INT32_MAX));
}

int32_t CgroupQuotaCpus(const FileReader& read) {
  const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
  const std::optional<std::string> cgroups = read("/proc/self/cgroup");
  if (!mountinfo || !cgroups) return 0;
  int32_t smallest = 0;
  for (const Hierarchy& h : CpuHierarchies(*mountinfo)) {
    const std::optional<std::string> own = OwnFolder(h, *cgroups);
    if (!own) continue;
    // A parent's quota caps its children too: walk up to the mount point.
    std::string folder = *own;
    while (true) {
      const int32_t cpus = QuotaIn(h, folder, read);
      // 0 stands for nothing found yet, so a plain minimum would never leave it.
      if (cpus > 0) smallest = smallest == 0 ? cpus : std::min(smallest, cpus);
      // Tested after the read, so the mount point's own quota counts as well.
      if (folder.size() <= h.mountPoint.size()) break;
      folder.erase(folder.find_last_of('/'));
    }
  }
  return smallest;
}

int32_t UsableCpus(int32_t affinity, int32_t quota) {
  const int32_t cpus = std::max(affinity, 1);
  return quota > 0 ? std::min(cpus, quota) : cpus;
}

int32_t UsableCpus() {
  // Kept when the affinity query fails; it may be 0, which the two-argument overload raises to 1.
  int32_t affinity = static_cast<int32_t>(std::thread::hardware_concurrency());
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    affinity = 0;
    // Each step clears the lowest set bit, so binary 1011 counts 3.
    for (DWORD_PTR mask = process; mask != 0; mask &= mask - 1) ++affinity;
  }
  return UsableCpus(affinity, 0);
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) affinity = CPU_COUNT(&set);
  // Reads to the end of the stream, since files under /proc report a size of zero.
  const FileReader read = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return file.bad() ? std::nullopt : std::optional<std::string>(text.str());
  };
  return UsableCpus(affinity, CgroupQuotaCpus(read));
#endif
}

}  // namespace vfxplatform
