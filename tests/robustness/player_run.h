// Runs the real player binary on one file, the way a user would start it, and collects what
// it left: exit status, log, standard error, peak memory and time (through measure_child).
// The player runs in `dir` (its log lands there) with the headless display, the codec
// modules of this build and the sanitizer settings of the tests, plus any extra variables.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct player_run {
  int status = -1;       // exit status; -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
  long peak_rss_kb = 0;
  long elapsed_ms = 0;
  std::string log;    // tenvok.log, "" when there is none
  std::string trace;  // what the platform traced (MORAVEL_TRACE=trace.txt)
  std::string stderr_text;
  // Frames the display put on the screen, from the trace.
  int frames_shown() const;
};

using environment = std::vector<std::pair<std::string, std::string>>;

// Variables set for every run: headless display, this build's codec folder, the platform's
// trace into trace.txt, sanitizer reports with exit status 86.
environment player_environment();

// Runs MORAVEL (or `program`) with `args` in `dir` under `env` (a value "" unsets the
// variable), killed after `timeout_s` seconds.
player_run run_player(const std::string& dir, const std::vector<std::string>& args,
                      const environment& env = player_environment(), int timeout_s = 20,
                      const std::string& program = MORAVEL);

// A sanitizer report in the text (address sanitizer or undefined-behaviour checks).
bool has_sanitizer_report(const std::string& text);
