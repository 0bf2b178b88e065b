// Ending the process on a fatal condition: the message is logged first by the caller,
// then player_exit ends the process at once from whichever thread met the condition,
// with nothing cleaned up (static destructors and atexit handlers do not run, so the
// other thread is never left using torn-down state).
//
// In the fuzzing build (MORAVEL_FUZZ) it throws player_exit_called instead, so that a
// fuzz target can catch the end of a run and go on with the next input.
#pragma once

#include <cstdint>

struct player_exit_called {
  int32_t status;
};

[[noreturn]] void player_exit(int32_t status);
