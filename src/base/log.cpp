#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {

// Where the text of one message goes besides the memory of lines below: the log file, null
// when it cannot be opened.
struct log_sink {
  FILE* file;
};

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

void sink_write(log_sink* s, const char* text, size_t n) {
  if (s->file) std::fwrite(text, 1, n, s->file);
  remember(text, n);
}

// Writes one conversion. `spec` is the conversion text ("%-5.3s", "%lld", ...), which
// carries any '*' width and precision; their values come first from the argument list.
// Null strings are replaced here so that "(null)" never depends on the C library.
void write_conversion(log_sink* s, const char* spec, char length, char conv, int stars,
                      va_list* ap) {
  int star_values[2] = {0, 0};
  for (int i = 0; i < stars; ++i) star_values[i] = va_arg(*ap, int);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // Formatted once into a local buffer; a longer text (a long path) is formatted again
  // straight into the file, so the log has no length limit.
  auto put = [&](auto value) {
    char text[512];
    int n;
    if (stars == 2)
      n = std::snprintf(text, sizeof text, spec, star_values[0], star_values[1], value);
    else if (stars == 1)
      n = std::snprintf(text, sizeof text, spec, star_values[0], value);
    else
      n = std::snprintf(text, sizeof text, spec, value);
    if (n < 0) return;
    if (size_t(n) < sizeof text) {
      sink_write(s, text, size_t(n));
      return;
    }
    if (s->file) {
      if (stars == 2)
        std::fprintf(s->file, spec, star_values[0], star_values[1], value);
      else if (stars == 1)
        std::fprintf(s->file, spec, star_values[0], value);
      else
        std::fprintf(s->file, spec, value);
    }
    remember(text, sizeof text - 1);
  };
#pragma GCC diagnostic pop

  switch (conv) {
    case 'd':
    case 'i':
      switch (length) {
        case 'l': put(va_arg(*ap, long)); break;
        case 'q': put(va_arg(*ap, long long)); break;
        case 'z': put(va_arg(*ap, ptrdiff_t)); break;
        case 'j': put(va_arg(*ap, intmax_t)); break;
        case 't': put(va_arg(*ap, ptrdiff_t)); break;
        default: put(va_arg(*ap, int)); break;  // also hh and h, promoted to int
      }
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      switch (length) {
        case 'l': put(va_arg(*ap, unsigned long)); break;
        case 'q': put(va_arg(*ap, unsigned long long)); break;
        case 'z': put(va_arg(*ap, size_t)); break;
        case 'j': put(va_arg(*ap, uintmax_t)); break;
        case 't': put(va_arg(*ap, size_t)); break;
        default: put(va_arg(*ap, unsigned)); break;
      }
      break;
    case 'c':
      if (length == 'l')
        put(static_cast<wint_t>(va_arg(*ap, wint_t)));
      else
        put(va_arg(*ap, int));
      break;
    case 's':
      if (length == 'l') {
        const wchar_t* ws = va_arg(*ap, const wchar_t*);
        put(ws ? ws : L"(null)");
      } else {
        const char* text = va_arg(*ap, const char*);
        put(text ? text : "(null)");
      }
      break;
    case 'p': put(va_arg(*ap, void*)); break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == 'L')
        put(va_arg(*ap, long double));
      else
        put(va_arg(*ap, double));
      break;
    case 'n': (void)va_arg(*ap, void*); break;  // never writes through a caller's pointer
    default: break;
  }
}

// Walks the format, copying plain text and writing each conversion on its own.
void write_formatted(log_sink* s, const char* format, va_list* ap) {
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') ++p;
      sink_write(s, start, size_t(p - start));
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      sink_write(s, "%", 1);
      ++p;
      continue;
    }
    int stars = 0;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (*p == '*') {
      ++stars;
      ++p;
    } else
      while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++stars;
        ++p;
      } else
        while (*p >= '0' && *p <= '9') ++p;
    }
    char length = 0;
    if (p[0] == 'h') {
      length = 'h';
      p += (p[1] == 'h') ? 2 : 1;
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = 'q';
      p += 2;
    } else if (*p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'q') {
      length = (*p == 'q') ? 'q' : *p;
      ++p;
    }
    char conv = *p;
    if (!conv || !std::strchr("diuoxXcspfFeEgGaAn", conv)) {
      // Not a conversion we know: write it as it stands.
      sink_write(s, start, size_t(p - start));
      continue;
    }
    ++p;
    char spec[64];
    size_t n = size_t(p - start);
    if (n >= sizeof spec) {  // absurdly long flags/width text: write it literally
      sink_write(s, start, n);
      continue;
    }
    std::memcpy(spec, start, n);
    spec[n] = '\0';
    write_conversion(s, spec, length, conv, stars, ap);
  }
}

// Says once per process, on standard error, that the log cannot be written and why; the
// player goes on without it.
void tell_log_failure(const char* why) {
  if (log_failure_told.exchange(true)) return;
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  if (ec) folder = "the current folder";
  std::fprintf(stderr, "moravel: cannot write the log %s in %s (%s); playing on without it\n",
               LOG_FILE_NAME, folder.c_str(), why);
  std::fflush(stderr);
}

}  // namespace

void log_printf(const char* format, ...) {
  std::lock_guard<std::timed_mutex> guard(lines_mutex);
  // A FIFO of that name would take the messages until its buffer is full and then block
  // the player for ever: it counts as a log that cannot be written.
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(LOG_FILE_NAME, ec);
  bool no_file = std::filesystem::is_fifo(st) || std::filesystem::is_socket(st);
  log_sink sink{no_file ? nullptr : std::fopen(LOG_FILE_NAME, "a+")};
  int open_error = errno;
  va_list ap;
  va_start(ap, format);
  if (format) write_formatted(&sink, format, &ap);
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

void dump_buffer_to_file(const void* buffer, size_t length) {
  FILE* f = std::fopen("debug", "wb");
  if (!f) std::exit(1);
  std::fwrite(buffer, 1, length, f);
  std::fclose(f);
  std::exit(0);
}
