#include "playback/pacing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using clock_type = std::chrono::steady_clock;

struct pacing_state {
  bool on = false;
  std::chrono::duration<double> frame{0.0};
  bool started = false;           // the first picture was shown: origin is set
  clock_type::time_point origin;  // when slot 0 is due
  bool paused = false;
  bool step = false;  // one picture may be shown while paused
  clock_type::time_point paused_at;
  clock_type::duration paused_for{0};  // the pauses that have ended
  // Time paused before the first picture shown and before the last.
  clock_type::duration paused_by_first{0}, paused_by_last{0};
  std::atomic<uint32_t> late{0};
};

pacing_state pacing;
std::mutex pacing_mutex;
std::condition_variable pacing_changed;

// With the lock held.
clock_type::duration paused_so_far(clock_type::time_point now) {
  return pacing.paused_for + (pacing.paused ? now - pacing.paused_at : clock_type::duration{0});
}

clock_type::time_point due(uint64_t slot) {
  return pacing.origin +
         std::chrono::duration_cast<clock_type::duration>(pacing.frame * double(slot));
}

}  // namespace

void pacing_start(bool on, uint32_t rate, uint32_t scale) {
  pacing.on = on && rate != 0 && scale != 0;
  if (pacing.on) pacing.frame = std::chrono::duration<double>(double(scale) / double(rate));
}

bool pacing_on() { return pacing.on; }

void pacing_show(uint64_t slot, void (*show)()) {
  if (!pacing.on) {
    show();
    return;
  }
  std::unique_lock<std::mutex> lock(pacing_mutex);
  for (;;) {
    if (pacing.paused && !pacing.step) {
      pacing_changed.wait(lock);
      continue;
    }
    if (pacing.step || !pacing.started) break;
    const clock_type::time_point when = due(slot);
    if (clock_type::now() >= when) break;
    pacing_changed.wait_until(lock, when);
  }
  const clock_type::time_point now = clock_type::now();
  // The first picture, a step, and a late one start the timeline again from themselves.
  const bool late = pacing.started && !pacing.step && now - due(slot) > pacing.frame / 2;
  if (late) pacing.late.fetch_add(1, std::memory_order_relaxed);
  if (!pacing.started) pacing.paused_by_first = paused_so_far(now);
  pacing.paused_by_last = paused_so_far(now);
  if (!pacing.started || pacing.step || late) {
    pacing.origin =
        now - std::chrono::duration_cast<clock_type::duration>(pacing.frame * double(slot));
    pacing.started = true;
  }
  pacing.step = false;
  show();
}

void pacing_toggle_pause() {
  if (!pacing.on) return;
  std::lock_guard<std::mutex> guard(pacing_mutex);
  pacing.paused = !pacing.paused;
  // Resumed: the next picture is due at once, the rest at the rate from there on.
  if (pacing.paused) {
    pacing.paused_at = clock_type::now();
  } else {
    pacing.step = true;
    pacing.paused_for += clock_type::now() - pacing.paused_at;
  }
  pacing_changed.notify_all();
}

void pacing_step() {
  if (!pacing.on) return;
  std::lock_guard<std::mutex> guard(pacing_mutex);
  if (!pacing.paused) return;
  pacing.step = true;
  pacing_changed.notify_all();
}

double pacing_paused_seconds() {
  std::lock_guard<std::mutex> guard(pacing_mutex);
  return std::chrono::duration<double>(pacing.paused_by_last - pacing.paused_by_first).count();
}

uint32_t pacing_late_frames() { return pacing.late.load(std::memory_order_relaxed); }
