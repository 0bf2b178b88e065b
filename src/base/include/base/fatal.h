// Ending the process on a fatal condition: the message is logged first by the caller,
// then player_exit ends the process at once from whichever thread met the condition,
// with nothing cleaned up (static destructors and atexit handlers do not run, so the
// other thread is never left using torn-down state). Ending with status 1, it first writes
// the run's reason (common/stderr_line.h: on stderr after "moravel: ", escaped, and on
// MORAVEL_REASON_FD): the log line that caused the end (log_reason_text), followed by the
// detail given with fatal_detail, in parentheses.
//
// The one way to end a run with status 1 and its reason: in the player, log the line and
// call player_exit(1), from any thread. A failure that must let the window close first
// (nothing shown, a read error) marks the movie failed and main ends through the same
// player_exit(1). Below the player (the platform's settings and display, before the log
// exists) stderr_end_run ends the run the same way, with the reason it is given. The one
// exception is a codec module's crash or hang: the guard's signal handler may call nothing
// that allocates or locks, so it writes its prepared line itself (win32/module_guard.h).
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

// The words of the reason a fatal end that follows gives, in place of the log's line and
// the detail, where the log's words would blame the wrong cause (a file that cannot be
// opened, a file that is not an AVI); the log keeps its line. printf-style; a later call
// replaces it, a null format forgets it.
void fatal_reason(const char* format, ...) __attribute__((format(printf, 1, 2)));
