// Fixes the virtual screen of a test binary before anything creates it: its size, its depth
// and a trace file of its own, all set from a static initialiser in the including test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/screen.h"
#include "files.h"

inline std::string& screen_trace_path() {
  static std::string path;
  return path;
}

inline bool prepare_screen(int width, int height, const char* depth) {
  screen_set_size(width, height);
  if (depth)
    setenv("MORAVEL_SCREEN_DEPTH", depth, 1);
  else
    unsetenv("MORAVEL_SCREEN_DEPTH");
  char dir[] = "/tmp/moravel-dive-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  static std::string scratch_dir = dir;
  std::atexit([] { std::filesystem::remove_all(scratch_dir); });
  screen_trace_path() = scratch_dir + "/trace";
  setenv("MORAVEL_TRACE", screen_trace_path().c_str(), 1);
  return true;
}

inline std::string read_trace() { return read_file(screen_trace_path()); }

inline void clear_trace() { std::filesystem::remove(screen_trace_path()); }

// Blits to the screen from DIVE's own image memory may still be drawing after their call
// returned; the screen's lock waits for them, as it does for every reader of the screen.
inline void settle_screen() {
  screen_lock();
  screen_unlock();
}
