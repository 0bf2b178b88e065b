// The watchdog of calls into a loaded module: one thread that ends the process when a guarded
// call has not returned after the time limit. The guard (win32/module_guard.h) tells it when
// each call enters and leaves; the watchdog calls `end` with the step of the call it gives
// up on, from its own thread, and `end` never returns.
//
// The limit is 30 seconds per call; MORAVEL_CODEC_TIMEOUT=SECONDS (a positive number,
// fractions allowed) sets another. A call is measured by the watchdog's own ticks, each
// counted for at most twice its length, so that time the whole process spends stopped
// (Ctrl+Z, a debugger) never counts. After a few idle seconds the thread sleeps until the
// next call enters.
#pragma once

// Starts the thread, once; true when it runs. Later calls change nothing.
bool watchdog_start(void (*end)(const char* step));
// `step` lives as long as the process. One thread makes calls at a time.
void watchdog_call_entered(const char* step);
void watchdog_call_left();
