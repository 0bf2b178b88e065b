/*
 * Appends formatted text to a file that is opened and closed for each call, under a mutex.
 */
#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex trace_mutex;
const char* trace_path() {
  // The environment is looked up only once, on the first call.
  static const char* path = std::getenv("MORAVEL_TRACE");
  return path && *path ? path : nullptr;
}
}  // namespace

bool trace_enabled() { return trace_path() != nullptr; }

void trace_printf(const char* format, ...) {
  const char* path = trace_path();
  if (!path) return;
  std::lock_guard<std::mutex> guard(trace_mutex);
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fclose(f);
}
