/*
 * Ends the process, giving the reason in one line on standard error. fatal_detail leaves its text
 * in a static buffer and player_exit prints it behind the log's reason, so the detail has to be
 * set before the exit.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace {

char detail_text[LOG_REASON_MAX];

// The one line a failed run leaves on standard error.
[[maybe_unused]] void tell_reason() {
  char reason[LOG_REASON_MAX];
  log_reason_text(reason, sizeof reason);
  if (!*reason) std::snprintf(reason, sizeof reason, "ended on an error that was not logged");
  if (*detail_text)
    std::fprintf(stderr, "moravel: %s (%s)\n", reason, detail_text);
  else
    std::fprintf(stderr, "moravel: %s\n", reason);
}

}  // namespace

void fatal_detail(const char* format, ...) {
  // Emptied first, so a null format simply drops the earlier detail.
  detail_text[0] = '\0';
  if (!format) return;
  va_list ap;
  va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(detail_text, sizeof detail_text, format, ap);
#pragma GCC diagnostic pop
  va_end(ap);
}

void player_exit(int32_t status) {
#ifdef MORAVEL_FUZZ
  throw player_exit_called{status};
#else
  if (status == 1) tell_reason();
  // _Exit need not write out buffered stdio text, so it is flushed here.
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
