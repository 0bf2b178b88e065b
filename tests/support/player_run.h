// Test support: runs the real player binary on one file, the way a user would start it, and
// collects what it left: exit status, log, trace, screen dump, standard error, peak memory
// and time (through measure_child).
// The player runs in `dir` (its log lands there) with the headless display, the codec
// modules of this build and the sanitizer settings of the tests, plus any extra variables.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "time_scale.h"

struct player_run {
  int status = -1;  // exit status; -1 when a signal ended it
  int signal = 0;
  bool timed_out = false;
  long peak_rss_kb = 0;
  long elapsed_ms = 0;
  long signal_sent_at_ms = -1;    // when run_options' signal was sent; -1: never
  long log_bytes_at_signal = -1;  // size of the log just before; -1: there was none
  std::string log;                // tenvok.log, "" when there is none
  std::string trace;              // what the platform traced (MORAVEL_TRACE=trace.txt)
  std::string dump;               // the screen dump (MORAVEL_SCREEN_DUMP=dump.ppm), "" when none
  std::string stderr_text;
  std::string stdout_text;
  std::string reason_text;  // what the player wrote on MORAVEL_REASON_FD (run_options)
  // Frames the display put on the screen, from the trace.
  int frames_shown() const { return count("frame shown"); }
  // Occurrences of a text in the trace.
  int count(const std::string& what) const;
  bool created_window() const { return count("window created") > 0; }
};

using environment = std::vector<std::pair<std::string, std::string>>;

// Variables set for every run: headless display, this build's codec folder, no sound
// server, sanitizer reports with exit status 86. The platform's trace always goes to
// DIR/trace.txt and its screen dump to DIR/dump.ppm.
environment player_environment();
// The same with further variables (later entries win).
environment player_environment(const environment& extra);

struct run_options {
  environment env = player_environment();  // a value "" unsets the variable
  int timeout_s = 60;                      // killed after this long (times time_scale())
  std::string cwd;                         // the player's directory, relative to dir
  bool read_only_cwd = false;              // cwd made read-only (in a private mount namespace)
  bool full_cwd = false;  // cwd a file system with no room left (a private, full tmpfs)
  uid_t uid = 0;          // the player's user and group (0: the test's own)
  // A signal sent to the player once it catches or ignores it and signal_at_ms have passed
  // since its start; 0: none.
  int signal = 0;
  int signal_at_ms = 0;
  // Resource limits (setrlimit: resource, soft and hard value) of the player's process.
  std::vector<std::pair<int, rlim_t>> limits;
  // The player gets descriptor 3 on a file and MORAVEL_REASON_FD=3.
  bool reason_fd = false;
  // The player runs without the power to read and search past file permissions, as a user
  // other than root does (dropped from the bounding set, so that exec does not give it back).
  bool without_file_override = false;
};

// Runs the player with `args` in `dir` (or its cwd below dir); standard error and the run's
// report are kept in dir.
player_run run_player(const std::string& dir, const std::vector<std::string>& args,
                      const run_options& options = {});

// A sanitizer report in the text (address, thread or undefined-behaviour sanitizer).
bool has_sanitizer_report(const std::string& text);
