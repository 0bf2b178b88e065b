// The watchdog of calls into a loaded module: one thread that ends the process when a guarded
// call is blocked or spins. The guard (win32/module_guard.h) tells it when each call enters
// and leaves; the watchdog calls `end` with the step of the call it gives up on, from its own
// thread, and `end` never returns.
//
// It judges a call by the progress the process makes, not by how long the call takes: the
// processor time the process uses while the call runs (all its threads, the module's own
// among them, but the watchdog's), read at each tick. With LIMIT the setting
// MORAVEL_CODEC_TIMEOUT (seconds, default 30) and WORK the size of what the call works on (the
// pixels of the picture, plus the bytes of the packet for a frame; 0 for a call without a
// picture), a call is ended exactly when
//   - it is blocked: for LIMIT seconds in a row the process used less than LIMIT / 100
//     seconds of processor time (under 1% of one processor), or
//   - it spins: since it entered, the process used more than LIMIT seconds plus 1 microsecond
//     per unit of WORK of processor time (some twenty times what FFV1, a slow decoder, needs
//     per pixel).
// A codec that works slowly because the machine is busy still uses processor time, however
// small its share: it is never ended while that share stays above 1% of one processor. Only
// time the process runs counts (ticks are counted for at most twice their length), so time
// it spends stopped (Ctrl+Z, a debugger) never does. After a few idle seconds the thread
// sleeps until the next call enters.
#pragma once

#include <cstdint>

// Starts the thread, once; true when it runs. Later calls change nothing.
bool watchdog_start(void (*end)(const char* step));
// `step` lives as long as the process; `work` as above. One thread makes calls at a time.
void watchdog_call_entered(const char* step, uint64_t work);
void watchdog_call_left();
