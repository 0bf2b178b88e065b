// Ending the process on a fatal condition: the message is logged first by the caller,
// then player_exit ends the process at once from whichever thread met the condition,
// with nothing cleaned up (static destructors and atexit handlers do not run, so the
// other thread is never left using torn-down state). Ending with status 1, it first prints
// one line on standard error, "moravel: " and the log line that caused the end
// (log_reason_text), followed by the detail given with fatal_detail, in parentheses.
//
// In the fuzzing build (MORAVEL_FUZZ) it throws player_exit_called instead, so that a
// fuzz target can catch the end of a run and go on with the next input.
#pragma once

#include <cstdint>

struct player_exit_called {
  int32_t status;
};

[[noreturn]] void player_exit(int32_t status);

// What the system knows beyond the log's words (the system's reason for a failed open, the
// loader's message), for the standard-error line of a fatal end that follows; the log stays
// as it is. printf-style; a later call replaces it.
void fatal_detail(const char* format, ...) __attribute__((format(printf, 1, 2)));
