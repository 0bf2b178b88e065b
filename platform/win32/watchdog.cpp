// The watchdog thread; see watchdog.h.
#include "watchdog.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "common/settings.h"
#include "common/thread_registry.h"
#include "common/thread_start.h"

namespace {

using std::chrono::nanoseconds;

constexpr size_t WATCHDOG_STACK_BYTES = 256 * 1024;
constexpr auto LONGEST_TICK = std::chrono::milliseconds(250);
constexpr auto IDLE_BEFORE_SLEEP = std::chrono::seconds(2);
constexpr int64_t BLOCKED_SHARE = 100;      // a blocked call uses under 1/100 of the limit
constexpr nanoseconds COST_PER_UNIT{1000};  // of work, the most a frame could plausibly need

std::atomic<const char*> guarded_step{nullptr};  // the call being made, null between calls
std::atomic<uint64_t> guarded_work{0};
std::atomic<uint64_t> call_serial{0};  // bumped as each guarded call enters
std::atomic<bool> watchdog_asleep{false};
std::mutex& watchdog_lock = *new std::mutex;  // never destroyed: the thread outlives exit()
std::condition_variable& watchdog_wake = *new std::condition_variable;
bool watchdog_running = false;

double limit_seconds() {
  double seconds = SETTINGS_DEFAULT_CODEC_TIMEOUT;
  const char* text = std::getenv("MORAVEL_CODEC_TIMEOUT");
  // The executable refuses an unusable value at start; a test host takes the default.
  if (text && *text) settings_parse_codec_timeout(text, &seconds);
  return seconds;
}

nanoseconds cpu_clock(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return std::chrono::seconds(t.tv_sec) + nanoseconds(t.tv_nsec);
}

// Processor time of every thread of the process but this one.
nanoseconds others_cpu() {
  return cpu_clock(CLOCK_PROCESS_CPUTIME_ID) - cpu_clock(CLOCK_THREAD_CPUTIME_ID);
}

// One call under watch: the processor time at its start and at its last progress, and the
// time counted since that progress.
struct call_watch {
  uint64_t serial = ~uint64_t(0);
  nanoseconds cpu_at_start{0}, cpu_at_progress{0}, since_progress{0}, budget{0};
};

// Whether the call (serial, work) is to be ended, after `counted` more time in it.
bool gives_up(call_watch& w, uint64_t serial, uint64_t work, nanoseconds counted,
              nanoseconds limit) {
  const nanoseconds cpu = others_cpu();
  if (serial != w.serial) {
    const uint64_t most_work = uint64_t(INT64_MAX / 2 / COST_PER_UNIT.count());
    w = {serial, cpu, cpu, nanoseconds{0},
         limit + COST_PER_UNIT * int64_t(std::min(work, most_work))};
    return false;
  }
  w.since_progress += counted;
  if (cpu - w.cpu_at_progress >= limit / BLOCKED_SHARE) {
    w.cpu_at_progress = cpu;
    w.since_progress = nanoseconds{0};
  }
  return w.since_progress >= limit || cpu - w.cpu_at_start > w.budget;
}

void watch_calls(nanoseconds limit, void (*end)(const char* step)) {
  thread_registry_add_self();
  using clock = std::chrono::steady_clock;
  const nanoseconds tick = std::min<nanoseconds>(limit / 10, LONGEST_TICK);
  call_watch watch;
  uint64_t seen = 0;    // the serial at the previous tick
  nanoseconds idle{0};  // with no call entering
  clock::time_point last = clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(watchdog_lock);
      watchdog_wake.wait_for(l, tick);
    }
    const clock::time_point now = clock::now();
    const nanoseconds counted = std::min<nanoseconds>(now - last, 2 * tick);
    last = now;
    const uint64_t serial = call_serial.load();
    const char* step = guarded_step.load();
    const uint64_t work = guarded_work.load();
    if (serial != seen) idle = nanoseconds{0};
    seen = serial;
    if (!step || serial != call_serial.load()) {  // between calls, or a new one entered
      watch.serial = ~uint64_t(0);
      if (!step && (idle += counted) >= IDLE_BEFORE_SLEEP) {
        std::unique_lock<std::mutex> l(watchdog_lock);
        watchdog_asleep = true;
        if (call_serial.load() == serial)
          watchdog_wake.wait(l, [] { return !watchdog_asleep.load(); });
        watchdog_asleep = false;
        idle = nanoseconds{0};
        last = clock::now();
      }
      continue;
    }
    idle = nanoseconds{0};
    if (gives_up(watch, serial, work, counted, limit)) end(step);
  }
}

}  // namespace

bool watchdog_start(void (*end)(const char* step)) {
  if (watchdog_running) return true;
  const auto limit =
      std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(limit_seconds()));
  watchdog_running = thread_start([limit, end] { watch_calls(limit, end); }, WATCHDOG_STACK_BYTES);
  return watchdog_running;
}

void watchdog_call_entered(const char* step, uint64_t work) {
  guarded_work.store(work);
  call_serial.fetch_add(1);
  guarded_step.store(step);
  if (watchdog_asleep.load()) {
    std::lock_guard<std::mutex> guard(watchdog_lock);
    watchdog_asleep = false;
    watchdog_wake.notify_one();
  }
}

void watchdog_call_left() { guarded_step.store(nullptr, std::memory_order_release); }
