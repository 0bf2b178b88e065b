/*
 * Prints the closing line of a run. result_line_print gathers the playback counts and, when pacing
 * is on, the pacing figures; result_line_text composes the line from its arguments alone, adding
 * the optional parts only where they have something to tell.
 */
#include "result_line.h"

#include <csignal>
#include <cstdio>

#include "base/player_state.h"
#include "common/stderr_line.h"
#include "playback/pacing.h"

namespace {

// The format must take exactly one double; the compiler's check for that is off here. Text beyond
// 63 characters is cut.
std::string format(const char* format, double value) {
  char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
  return text;
}

// A rate with one decimal below 100 frames a second, whole above.
std::string rate_text(double rate) { return format(rate < 100.0 ? "%.1f" : "%.0f", rate); }

}  // namespace

std::string result_line_text(const std::string& name, const run_counts& c, const paced_run& paced) {
  std::string line = stderr_escaped(name) + ": " + std::to_string(c.frames_shown) + " of " +
                     std::to_string(c.packets) + " frames in " + format("%.3f", c.seconds) + " s";
  const double playing = c.seconds - paced.paused_seconds;
  // N frames span N - 1 intervals: 101 frames in 12 s, 2 of them paused, give 100 / 10 = "10.0". A
  // single frame has no rate.
  if (c.frames_shown > 1 && playing > 0.0) {
    line += " (" + rate_text(double(c.frames_shown - 1) / playing) + " frames/s";
    if (paced.file_rate > 0.0) line += ", the file's rate " + rate_text(paced.file_rate);
    line += ")";
  }
  if (paced.paused_seconds > 0.0) line += ", paused " + format("%.1f", paced.paused_seconds) + " s";
  if (c.decode_errors) line += ", " + std::to_string(c.decode_errors) + " decode errors";
  if (c.ended && c.packets > c.frames_shown)
    line += ", " + std::to_string(c.packets - c.frames_shown) + " not shown";
  if (paced.late) line += ", " + std::to_string(paced.late) + " late";
  if (!c.ended) line += ", stopped before the end";
  return line;
}

void result_line_print(const std::string& name) {
  const run_counts counts = run_counts_now();
  if (counts.frames_shown == 0) return;
  const AVIStreamHeader& h = player.video_stream_header;
  paced_run paced;
  if (pacing_on()) {
    // Divided as doubles, since 30000 / 1001 in integers would lose the fraction of 29.97.
    paced.file_rate = double(h.dwRate) / double(h.dwScale);
    paced.late = pacing_late_frames();
    paced.paused_seconds = pacing_paused_seconds();
  }
  // The window system has given SIGPIPE back by now: a reader that went away (moravel x.avi
  // | head -c0) must cost the line, not the run's status.
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("%s\n", result_line_text(name, counts, paced).c_str());
  // Flushed here so that the write happens while SIGPIPE is ignored.
  std::fflush(stdout);
}
