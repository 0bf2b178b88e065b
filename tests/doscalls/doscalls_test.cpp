// DOSCALLS: threads with a real stack and bookkeeping, sleep, and a beep that neither
// fails nor hangs without a working sound server.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/threads.h"
#include "doscalls/tone.h"
#include "files.h"
#include "os2/doscalls.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The trace file is fixed before anything traces: one per test binary run.
std::string make_scratch_dir() {
  char dir[] = "/tmp/moravel-doscalls-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("MORAVEL_TRACE", (std::string(dir) + "/trace").c_str(), 1);
  static std::string made = dir;
  std::atexit([] { std::filesystem::remove_all(made); });
  return dir;
}
const std::string scratch = make_scratch_dir();

std::string read_trace() { return read_file(scratch + "/trace"); }

// What the thread function saw.
struct thread_report {
  std::mutex lock;
  std::condition_variable changed;
  bool ran = false;
  bool all_ended = false;
  ULONG param = 0;
  size_t stack_size = 0;
  int running_inside = 0;
  unsigned checksum = 0;
};
thread_report report;

void thread_body(ULONG param) {
  // Half a megabyte of stack, written and read back.
  volatile unsigned char big[512 * 1024];
  for (size_t i = 0; i < sizeof big; i += 64) big[i] = static_cast<unsigned char>(i >> 6);
  unsigned sum = 0;
  for (size_t i = 0; i < sizeof big; i += 64) sum += big[i];
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  std::lock_guard<std::mutex> guard(report.lock);
  report.ran = true;
  report.param = param;
  report.stack_size = size;
  report.running_inside = threads_running();
  report.checksum = sum;
}

void on_all_ended() {
  std::lock_guard<std::mutex> guard(report.lock);
  report.all_ended = true;
  report.changed.notify_all();
}

TEST(dos_create_thread, runs_the_function_with_its_parameter_on_a_large_stack) {
  threads_set_all_ended_listener(on_all_ended);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, thread_body, 0x1234ABCD, CREATE_READY | STACK_SPARSE, 8192), 0u);
  EXPECT_GE(tid, 2u);
  std::unique_lock<std::mutex> guard(report.lock);
  ASSERT_TRUE(
      report.changed.wait_for(guard, std::chrono::seconds(10), [] { return report.all_ended; }));
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(report.param, 0x1234ABCDu);
  EXPECT_GE(report.stack_size, size_t(1) << 20);
  EXPECT_EQ(report.running_inside, 1);
  unsigned expected = 0;
  for (size_t i = 0; i < 512 * 1024; i += 64) expected += static_cast<unsigned char>(i >> 6);
  EXPECT_EQ(report.checksum, expected);
  EXPECT_EQ(threads_running(), 0);
  threads_set_all_ended_listener(nullptr);
}

TEST(dos_create_thread, refuses_a_missing_function_without_counting_a_thread) {
  TID tid = 0;
  EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 8192), DOSERR_INVALID_PARAMETER);
  EXPECT_EQ(threads_running(), 0);
}

TEST(dos_sleep, zero_yields_and_n_sleeps_at_least_n_ms) {
  EXPECT_EQ(DosSleep(0), 0u);
  auto start = clock_type::now();
  EXPECT_EQ(DosSleep(30), 0u);
  EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(30));
}

// Generous bound: these check that the call cannot hang, not how fast it is.
constexpr auto NO_HANG = std::chrono::seconds(10);

TEST(dos_beep, returns_at_once_without_a_sound_server_and_traces) {
  setenv("PULSE_SERVER", ("unix:" + scratch + "/no-such-socket").c_str(), 1);
  auto start = clock_type::now();
  EXPECT_EQ(DosBeep(2200, 10), 0u);
  EXPECT_LT(clock_type::now() - start, NO_HANG);
  EXPECT_NE(read_trace().find("beep hz=2200 ms=10\n"), std::string::npos) << read_trace();
  unsetenv("PULSE_SERVER");
}

// A server that accepts the connection and never answers.
TEST(dos_beep, a_silent_server_cannot_hang_it) {
  std::string path = scratch + "/silent-server";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  auto start = clock_type::now();
  EXPECT_EQ(DosBeep(200, 10), 0u);
  EXPECT_LT(clock_type::now() - start, NO_HANG);
  EXPECT_NE(read_trace().find("beep hz=200 ms=10\n"), std::string::npos);
  unsetenv("PULSE_SERVER");
  close(fd);  // the worker, if still waiting, now sees the connection drop
}

// The samples themselves: the frequency shows in the zero crossings, the ramps keep both
// ends near silence, and the level stays below full scale.
TEST(dos_beep, tone_has_the_asked_frequency_and_soft_ends) {
  for (uint32_t hz : {200u, 440u, 2200u}) {
    const uint64_t total = tone_length(100);
    ASSERT_EQ(total, 4800u);
    std::vector<int16_t> samples(total);
    // Filled in pieces, as the player writes it, to show the pieces join up.
    for (uint64_t done = 0; done < total; done += 1000)
      tone_fill(hz, done, total, samples.data() + done,
                uint32_t(std::min<uint64_t>(1000, total - done)));
    int crossings = 0, peak = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
      peak = std::max(peak, std::abs(int(samples[i])));
    }
    EXPECT_NEAR(crossings, 2 * hz / 10, 2) << hz;  // two per period over 0.1 s
    EXPECT_GT(peak, 8000) << hz;
    EXPECT_LT(peak, 9000) << hz;
    EXPECT_LT(std::abs(int(samples.front())), 100);
    EXPECT_LT(std::abs(int(samples.back())), 100);
  }
  int16_t above_nyquist[16];
  tone_fill(30000, 100, 1000, above_nyquist, 16);
  for (int16_t v : above_nyquist) EXPECT_EQ(v, 0);
}

}  // namespace
