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
  // A FIFO of that name would take the messages until its buffer is full and then block
  // the player for ever: it counts as a log that cannot be written.
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(LOG_FILE_NAME, ec);
  bool no_file = std::filesystem::is_fifo(st) || std::filesystem::is_socket(st);
  log_sink sink{no_file ? nullptr : std::fopen(LOG_FILE_NAME, "a+"), remember};
  int open_error = errno;
  va_list ap;
  va_start(ap, format);
  if (format) log_format(&sink, format, &ap);
  va_end(ap);
  if (!sink.file) {
    tell_log_failure(no_file ? "a FIFO or socket, not a file" : std::strerror(open_error));
    return;
  }
  // A full disk shows only when the buffered text is written out, at the latest by fclose.
  errno = 0;
  bool written = std::fflush(sink.file) == 0 && !std::ferror(sink.file);
  int write_error = errno;
  if (std::fclose(sink.file) != 0 && written) {
    written = false;
    write_error = errno;
  }
  if (!written) tell_log_failure(std::strerror(write_error ? write_error : EIO));
}

void log_delete_file() {
  {
    std::lock_guard<std::timed_mutex> guard(lines_mutex);
    lines = line_memory{};
  }
  // Only a file or a symbolic link is the old log; a folder of that name stays.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(LOG_FILE_NAME, ec);
  if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return;
  if (fs::remove(LOG_FILE_NAME, ec) || !fs::is_regular_file(st)) return;
  // A log that cannot be removed (its folder is read-only) is emptied instead, so that it
  // never holds an earlier run's lines; if it cannot be written either, the first message
  // says so.
  if (FILE* f = std::fopen(LOG_FILE_NAME, "w")) std::fclose(f);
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

void log_close_for_good() {
  // Never released: the process ends right after. A message written meanwhile is let finish.
  static_cast<void>(lines_mutex.try_lock_for(std::chrono::milliseconds(200)));
}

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
