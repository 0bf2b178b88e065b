#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <string>

#include "common/settings.h"
#include "workers/cpus.h"
#include "workers/workers.h"

namespace {

TEST(Cpus, CpuMaxLines) {
  struct {
    const char* text;
    int cpus;
  } cases[] = {
      {"max 100000\n", 0},   {"200000 100000\n", 2}, {"150000 100000\n", 2},
      {"50000 100000\n", 1}, {"700000 100000", 7},   {"", 0},
      {"garbage", 0},        {"100000\n", 0},        {"0 100000\n", 0},
      {"100000 0\n", 0},     {"-5 100000\n", 0},     {"100000 100000 7\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cpus_of_cpu_max(c.text), c.cpus) << c.text;
}

// The codec module takes exactly the thread counts the player's settings check lets
// through, and reads the others as unset.
TEST(Cpus, CodecThreadsReadAsTheSettingsCheckReadsThem) {
  struct {
    const char* text;
    int threads;
  } cases[] = {
      {"1", 1},  {"7", 7},  {"16", 16}, {"17", 0}, {"0", 0},   {"-1", 0},
      {" 4", 0}, {"+4", 0}, {"4x", 0},  {"4 ", 0}, {"abc", 0},
  };
  for (const auto& c : cases) {
    setenv("MORAVEL_CODEC_THREADS", c.text, 1);
    char problem[256];
    settings_problem(problem, sizeof problem);
    EXPECT_EQ(cpus_codec_threads_setting(), c.threads) << c.text;
    EXPECT_EQ(std::string(problem).empty(), c.threads > 0) << c.text << ": " << problem;
  }
  setenv("MORAVEL_CODEC_THREADS", "", 1);
  EXPECT_EQ(cpus_codec_threads_setting(), 0);
  unsetenv("MORAVEL_CODEC_THREADS");
  EXPECT_EQ(cpus_codec_threads_setting(), 0);
}

// Pins this process to the first `n` CPUs of its mask; false when it has fewer.
bool pin_to_first(int n) {
  cpu_set_t now, pinned;
  if (sched_getaffinity(0, sizeof now, &now) != 0 || CPU_COUNT(&now) < n) return false;
  CPU_ZERO(&pinned);
  for (int cpu = 0, taken = 0; taken < n; ++cpu)
    if (CPU_ISSET(cpu, &now)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  return sched_setaffinity(0, sizeof pinned, &pinned) == 0;
}

TEST(Cpus, FollowTheAffinityMask) {
  ASSERT_TRUE(pin_to_first(1));
  EXPECT_EQ(cpus_usable(), 1);
}

// Each test runs in a process of its own, so the pool starts here, after the pinning: on
// one CPU the caller does every band itself.
TEST(Cpus, PoolOnOneCpuHasNoThreads) {
  ASSERT_TRUE(pin_to_first(1));
  EXPECT_EQ(workers_threads(), 0);
  int done[4] = {};
  workers_run(
      4, [](void* ctx, int band, int) { static_cast<int*>(ctx)[band]++; }, done);
  for (int d : done) EXPECT_EQ(d, 1);
}

}  // namespace
