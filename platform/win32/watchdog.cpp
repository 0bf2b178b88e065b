// The watchdog thread; see watchdog.h.
#include "watchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "common/thread_registry.h"
#include "common/thread_start.h"

namespace {

constexpr double DEFAULT_LIMIT_SECONDS = 30.0;
constexpr size_t WATCHDOG_STACK_BYTES = 256 * 1024;
constexpr auto LONGEST_TICK = std::chrono::milliseconds(250);
constexpr auto IDLE_BEFORE_SLEEP = std::chrono::seconds(2);

std::atomic<const char*> guarded_step{nullptr};  // the call being made, null between calls
std::atomic<uint64_t> call_serial{0};            // bumped as each guarded call enters
std::atomic<bool> watchdog_asleep{false};
std::mutex& watchdog_lock = *new std::mutex;  // never destroyed: the thread outlives exit()
std::condition_variable& watchdog_wake = *new std::condition_variable;
bool watchdog_running = false;

double limit_seconds() {
  const char* text = std::getenv("MORAVEL_CODEC_TIMEOUT");
  if (!text || !*text) return DEFAULT_LIMIT_SECONDS;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return *end == '\0' && value > 0 && value < 1e9 ? value : DEFAULT_LIMIT_SECONDS;
}

void watch_calls(std::chrono::nanoseconds limit, void (*end)(const char* step)) {
  thread_registry_add_self();
  using clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds tick =
      std::min<std::chrono::nanoseconds>(limit / 10, LONGEST_TICK);
  uint64_t watched = ~uint64_t(0);              // the call being timed
  uint64_t seen = 0;                            // the serial at the previous tick
  std::chrono::nanoseconds waited{0}, idle{0};  // in the call; with no call entering
  clock::time_point last = clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(watchdog_lock);
      watchdog_wake.wait_for(l, tick);
    }
    const clock::time_point now = clock::now();
    const std::chrono::nanoseconds counted =
        std::min<std::chrono::nanoseconds>(now - last, 2 * tick);
    last = now;
    const uint64_t serial = call_serial.load();
    const char* step = guarded_step.load();
    if (serial != seen) idle = std::chrono::nanoseconds{0};
    seen = serial;
    if (!step || serial != call_serial.load()) {  // between calls, or a new one entered
      watched = ~uint64_t(0);
      waited = std::chrono::nanoseconds{0};
      if (!step && (idle += counted) >= IDLE_BEFORE_SLEEP) {
        std::unique_lock<std::mutex> l(watchdog_lock);
        watchdog_asleep = true;
        if (call_serial.load() == serial)
          watchdog_wake.wait(l, [] { return !watchdog_asleep.load(); });
        watchdog_asleep = false;
        idle = std::chrono::nanoseconds{0};
        last = clock::now();
      }
      continue;
    }
    idle = std::chrono::nanoseconds{0};
    if (serial != watched) {
      watched = serial;
      waited = std::chrono::nanoseconds{0};
    }
    if ((waited += counted) >= limit) end(step);
  }
}

}  // namespace

bool watchdog_start(void (*end)(const char* step)) {
  if (watchdog_running) return true;
  const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(limit_seconds()));
  watchdog_running = thread_start([limit, end] { watch_calls(limit, end); }, WATCHDOG_STACK_BYTES);
  return watchdog_running;
}

void watchdog_call_entered(const char* step) {
  call_serial.fetch_add(1);
  guarded_step.store(step);
  if (watchdog_asleep.load()) {
    std::lock_guard<std::mutex> guard(watchdog_lock);
    watchdog_asleep = false;
    watchdog_wake.notify_one();
  }
}

void watchdog_call_left() { guarded_step.store(nullptr, std::memory_order_release); }
