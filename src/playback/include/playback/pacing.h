// Pacing (the --pace option): each picture is shown at its time, picture k (counting every
// packet the codec answered, pictures and errors alike) k * scale / rate seconds after the
// first one. A picture that is ready late is shown at once, never dropped, and counted as
// late when it is more than half a frame behind; the timeline then starts again from it, so
// the rest plays at the file's rate. Nothing of it is logged. While paused no picture is
// shown; a step shows exactly one more. Off (the default), show runs at once and pause and
// step do nothing, so the player shows every frame as fast as it decodes.
//
// Threads: pacing_start before the playback thread exists; pacing_show on the playback
// thread; pause and step from the window procedure. While paused or waiting, show runs
// under pacing's lock, so that once pacing_toggle_pause returned no picture is shown.
#pragma once

#include <cstdint>

void pacing_start(bool on, uint32_t rate, uint32_t scale);
bool pacing_on();

// Waits for the picture's time (`slot`: the packets answered before it), then calls show.
void pacing_show(uint64_t slot, void (*show)());

void pacing_toggle_pause();
void pacing_step();

// Seconds spent paused between the first picture shown and the last.
double pacing_paused_seconds();

// Pictures that were ready more than half a frame after their time.
uint32_t pacing_late_frames();
