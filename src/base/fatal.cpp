/*
 * Keeps the words for a fatal end in two static buffers until player_exit(1) prints them. A stored
 * reason wins; otherwise the log's line is used, with the detail behind it if there is one. Other
 * statuses end without words, and the fuzzing build throws before either buffer is read.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "common/stderr_line.h"

namespace {

char detail_text[LOG_REASON_MAX];
char reason_words[LOG_REASON_MAX];

void format_into(char* out, const char* format, va_list ap) {
  // Emptied first, so a null format clears what an earlier call stored.
  out[0] = '\0';
  if (!format) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(out, LOG_REASON_MAX, format, ap);
#pragma GCC diagnostic pop
}

// The one line a failed run leaves on standard error, and the end.
[[maybe_unused]] [[noreturn]] void end_with_reason() {
  if (*reason_words) stderr_end_run("%s", reason_words);
  char reason[LOG_REASON_MAX];
  log_reason_text(reason, sizeof reason);
  if (!*reason) std::snprintf(reason, sizeof reason, "ended on an error that was not logged");
  if (*detail_text)
    stderr_end_run("%s (%s)", reason, detail_text);
  else
    stderr_end_run("%s", reason);
}

}  // namespace

void fatal_detail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_into(detail_text, format, ap);
  va_end(ap);
}

void fatal_reason(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  format_into(reason_words, format, ap);
  va_end(ap);
}

void player_exit(int32_t status) {
#ifdef MORAVEL_FUZZ
  throw player_exit_called{status};
#else
  if (status == 1) end_with_reason();
  // _Exit need not flush stdio, so output still buffered could be lost without this.
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
