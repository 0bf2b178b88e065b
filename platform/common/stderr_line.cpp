/*
 * Turns printf-style messages into single escaped lines on standard error, sent with write rather
 * than through stdio. Messages pass through formatted, then tell, which escapes them; a reason is
 * also copied, without the prefix, to the descriptor named in MORAVEL_REASON_FD. The two functions
 * that end the run flush stdio themselves, because _Exit need not.
 */
#include "common/stderr_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view PREFIX = "moravel: ";

void append_hex(std::string& out, unsigned char byte) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  out += "\\x";
  out += DIGITS[byte >> 4];
  out += DIGITS[byte & 15];
}

// The length of the well-formed UTF-8 sequence at `s` (1 to 4), or 0 when it is not one:
// overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t utf8_length(const unsigned char* s, size_t left) {
  unsigned char c = s[0];
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  // The length check comes first, so the reads of s[1] and beyond stay inside the text.
  if (n == 0 || n > left) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;
  if (n == 3 && c == 0xE0 && s[1] < 0xA0) return 0;
  if (n == 3 && c == 0xED && s[1] >= 0xA0) return 0;
  if (n == 4 && c == 0xF0 && s[1] < 0x90) return 0;
  if (n == 4 && (c > 0xF4 || (c == 0xF4 && s[1] >= 0x90))) return 0;
  return n;
}

std::string formatted(const char* format, va_list ap) {
  va_list again;
  // The first vsnprintf only measures and uses up ap, so the second needs its own copy.
  va_copy(again, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
#pragma GCC diagnostic pop
  va_end(again);
  return text;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write continues from where it stopped, but an error other than EINTR silently drops
    // the rest.
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

int stderr_reason_fd() {
  const char* text = std::getenv("MORAVEL_REASON_FD");
  // strtol would accept leading spaces and a sign; requiring a digit first refuses them.
  if (!text || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(text, &end, 10);
  // Standard error is refused because tell already writes there and the reason would appear twice.
  if (errno != 0 || *end != '\0' || fd > 1'000'000 || fd == STDERR_FILENO) return -1;
  return fcntl(int(fd), F_GETFD) == -1 ? -1 : int(fd);
}

namespace {

void tell(const std::string& text, bool is_reason) {
  std::string line = stderr_escaped(text);
  // Text still buffered in stdio goes out first, so it keeps its place before this line.
  std::fflush(stderr);
  write_all(STDERR_FILENO, std::string(PREFIX) + line + "\n");
  if (!is_reason) return;
  if (int fd = stderr_reason_fd(); fd >= 0) write_all(fd, line + "\n");
}

}  // namespace

std::string stderr_escaped(std::string_view text) {
  // One trailing newline is dropped since tell adds its own; any other is escaped, which keeps a
  // message on one line.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = s[i];
    size_t n = utf8_length(s + i, text.size() - i);
    // C1 controls (U+0080 to U+009F) act as escapes on some terminals, as C0 ones do.
    bool c1 = n == 2 && c == 0xC2 && s[i + 1] < 0xA0;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0 || c < 0x20 || c == 0x7F || c1) {
      // A malformed sequence gives up one byte and decoding resumes at the next; a C1 control
      // takes both, so U+0085 becomes \xC2\x85.
      for (size_t k = 0; k < (c1 ? 2 : 1); ++k) append_hex(out, s[i + k]);
      i += c1 ? 2 : 1;
      continue;
    } else {
      out.append(text.substr(i, n));
    }
    i += n ? n : 1;
  }
  return out;
}

void stderr_line(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tell(formatted(format, ap), false);
  va_end(ap);
}

void stderr_reason(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tell(formatted(format, ap), true);
  va_end(ap);
}

void stderr_end_run(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tell(formatted(format, ap), true);
  va_end(ap);
  std::fflush(nullptr);
  std::_Exit(1);
}

void stderr_end_run_then(const char* after, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  tell(formatted(format, ap), true);
  va_end(ap);
  std::fflush(nullptr);
  // Goes out as given, without prefix, escaping or added newline.
  write_all(STDERR_FILENO, after);
  std::_Exit(1);
}
