/*
 * Appends printf-style text to the file named by MORAVEL_TRACE, and does nothing when that is
 * unset or empty.
 */
#include "common/trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex trace_mutex;
const char* trace_path() {
  // Read once, on first use; later changes to the environment have no effect.
  static const char* path = std::getenv("MORAVEL_TRACE");
  return path && *path ? path : nullptr;
}
bool trace_times() {
  static const bool on = [] {
    const char* v = std::getenv("MORAVEL_TRACE_TIMES");
    return v && v[0] == '1' && v[1] == '\0';
  }();
  return on;
}
}  // namespace

bool trace_enabled() { return trace_path() != nullptr; }

void trace_printf(const char* format, ...) {
  const char* path = trace_path();
  if (!path) return;
  // Held from open to close, so a time stamp and its message stay together when threads trace at
  // once.
  std::lock_guard<std::mutex> guard(trace_mutex);
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  if (trace_times()) {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(f, "t=%.6f ", std::chrono::duration<double>(since).count());
  }
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fclose(f);
}
