/*
 * Keeps the run's tallies in separate atomics, so the playback thread adds to them without a lock
 * while run_counts_now copies them one by one.
 */
#include "playback/run_counts.h"

#include <atomic>
#include <chrono>

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<uint32_t> packets{0};
std::atomic<uint32_t> decode_errors{0};
std::atomic<uint32_t> frames_shown{0};
std::atomic<bool> ended{false};
// Nanoseconds since the clock's epoch of the first and the last picture shown.
std::atomic<int64_t> first_shown{0};
std::atomic<int64_t> last_shown{0};

}  // namespace

run_counts run_counts_now() {
  run_counts c;
  c.packets = packets.load();
  c.decode_errors = decode_errors.load();
  c.frames_shown = frames_shown.load();
  c.ended = ended.load();
  // Nanoseconds to seconds: first at 2000000000 and last at 5500000000 give 3.5; with no picture
  // it stays 0.0.
  if (c.frames_shown > 0) c.seconds = double(last_shown.load() - first_shown.load()) / 1e9;
  return c;
}

void run_counts_answer(bool packet, bool decode_error) {
  if (packet) packets.fetch_add(1);
  if (decode_error) decode_errors.fetch_add(1);
}

void run_counts_frame_shown() {
  // One clock reading serves both stores, so a single picture gives exactly 0 seconds.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch())
          .count();
  // fetch_add returns the count before adding, so only the first picture sets the start.
  if (frames_shown.fetch_add(1) == 0) first_shown.store(now);
  last_shown.store(now);
}

void run_counts_movie_ended() { ended.store(true); }
