#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "common/log_file.h"
#include "common/stderr_line.h"
#include "log_format.h"

namespace {

// The last lines logged, kept for the reason of a fatal end. `current` is the line being
// written (a message without "\n" leaves it open for the next), `last` the last one ended,
// `held` a line that log_hold_reason keeps whatever follows it. Lines longer than the
// buffers are kept cut; the log itself gets them whole.
struct line_memory {
  char current[LOG_REASON_MAX];
  size_t current_length;
  char last[LOG_REASON_MAX];
  char held[LOG_REASON_MAX];
};

line_memory lines{};
// Taken for each message; a fatal end waits for it only briefly (see log_reason_text).
std::timed_mutex lines_mutex;
std::atomic<bool> log_failure_told{false};

void copy_line(char* to, const char* from) {
  std::memcpy(to, from, LOG_REASON_MAX);
  to[LOG_REASON_MAX - 1] = '\0';
}

void remember(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') {
      if (lines.current_length > 0) {
        lines.current[lines.current_length] = '\0';
        copy_line(lines.last, lines.current);
      }
      lines.current_length = 0;
    } else if (lines.current_length < LOG_REASON_MAX - 1) {
      lines.current[lines.current_length++] = text[i];
    }
  }
}

// Says once per process, on standard error, that the log cannot be written and why; the
// player goes on without it.
void tell_log_failure(const char* why) {
  if (log_failure_told.exchange(true)) return;
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  if (ec) folder = "the current folder";
  stderr_line("cannot write the log %s in %s (%s); playing on without it", LOG_FILE_NAME,
              folder.c_str(), why);
}

}  // namespace

void log_printf(const char* format, ...) {
  std::lock_guard<std::timed_mutex> guard(lines_mutex);
  char why[256] = "";
  const bool have_file = log_file_open(LOG_FILE_NAME, why, sizeof why);
  std::string message;
  log_sink sink{have_file ? &message : nullptr, remember};
  va_list ap;
  va_start(ap, format);
  if (format) log_format(&sink, format, &ap);
  va_end(ap);
  if (!have_file) {
    tell_log_failure(why);
    return;
  }
  // One write for the whole message, so that it is on disk before the next one is made.
  int error = 0;
  if (!log_file_write(message.data(), message.size(), &error))
    tell_log_failure(std::strerror(error));
}

void log_delete_file() {
  std::lock_guard<std::timed_mutex> guard(lines_mutex);
  lines = line_memory{};
  log_file_close();
  log_file_remove(LOG_FILE_NAME);
}

void log_hold_reason() {
  std::lock_guard<std::timed_mutex> guard(lines_mutex);
  if (lines.current_length > 0) {
    lines.current[lines.current_length] = '\0';
    copy_line(lines.held, lines.current);
  } else {
    copy_line(lines.held, lines.last);
  }
}

void log_write_last(const char* text, size_t n) { log_file_write_last(text, n); }

void log_reason_text(char* out, size_t size) {
  if (size == 0) return;
  // Another thread may be inside log_printf (writing to a log that blocks): the reason is
  // then read without the lock rather than never.
  bool locked = lines_mutex.try_lock_for(std::chrono::milliseconds(200));
  const char* from = lines.held;
  if (!*from) {
    if (lines.current_length > 0) {
      lines.current[lines.current_length] = '\0';
      from = lines.current;
    } else {
      from = lines.last;
    }
  }
  size_t n = strnlen(from, LOG_REASON_MAX - 1);
  while (n > 0 && (from[n - 1] == ' ' || from[n - 1] == '\t' || from[n - 1] == '\r')) --n;
  if (n >= size) n = size - 1;
  std::memcpy(out, from, n);
  out[n] = '\0';
  if (locked) lines_mutex.unlock();
}
