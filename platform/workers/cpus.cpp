/*
 * Yields one number from two limits: the CPUs in the affinity mask and the tightest cgroup quota,
 * whichever is smaller. quota_cpus takes the group's path and climbs it one directory at a time,
 * handing each cpu.max text to cpus_of_cpu_max. Throughout, 0 means "no limit known", so a file
 * that cannot be read never lowers the result.
 */
#include "workers/cpus.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/codec_threads_setting.h"

namespace {

int affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// The whole of a small file, or "" when it cannot be read.
std::string read_small_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buffer[512];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    text.assign(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The tightest cpu.max from this process's cgroup (v2: the "0::" line of /proc/self/cgroup)
// up to the root, which holds none; 0 when no group limits it.
int quota_cpus() {
  std::string groups = read_small_file("/proc/self/cgroup");
  size_t at = groups.find("0::");
  // The match must open a line: in "10::/x" it is found at position 1, after a '1', and is
  // refused.
  if (at == std::string::npos || (at > 0 && groups[at - 1] != '\n')) return 0;
  std::string path = groups.substr(at + 3, groups.find('\n', at) - at - 3);
  int tightest = 0;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") break;
    int n = cpus_of_cpu_max(read_small_file("/sys/fs/cgroup" + path + "/cpu.max").c_str());
    if (n > 0 && (tightest == 0 || n < tightest)) tightest = n;
    // Climbs to the parent group: "/a/b" becomes "/a", then "", which ends the loop.
    path.erase(path.rfind('/'));
  }
  return tightest;
}

}  // namespace

int cpus_of_cpu_max(const char* text) {
  char* end = nullptr;
  if (!text || std::strncmp(text, "max", 3) == 0) return 0;
  long long quota = std::strtoll(text, &end, 10);
  if (end == text || *end != ' ' || quota <= 0) return 0;
  const char* rest = end;
  long long period = std::strtoll(rest, &end, 10);
  if (end == rest || period <= 0 || (*end != '\0' && *end != '\n')) return 0;
  // Rounds up: "150000 100000" gives 249999 / 100000 = 2, and any positive quota gives at least 1.
  long long cpus = (quota + period - 1) / period;
  return cpus > 4096 ? 4096 : int(cpus);
}

int cpus_usable() {
  int cpus = affinity_cpus();
  if (cpus <= 0) cpus = 1;
  int quota = quota_cpus();
  if (quota > 0 && quota < cpus) cpus = quota;
  return cpus;
}

int cpus_codec_threads_setting() {
  int32_t threads = 0;
  return settings_parse_codec_threads(std::getenv("MORAVEL_CODEC_THREADS"), &threads) ? threads : 0;
}
