// Frame output: puts the frame the codec just wrote into frame_buffer on the screen,
// inside the client window, with two DIVE blits (frame -> screen-format image turned the
// right way up, then image -> client window stretched and clipped to its visible
// rectangles). Called by the playback thread after every successful decompression.
//
// Returns 0 when the frame was drawn, or skipped because the window procedure is
// reworking the set-up (blitter_busy) or the display is closed; 0 also when a later DIVE
// call failed and was logged; 1 when a buffer could not be allocated or accessed.
#pragma once

#include <cstdint>

int32_t show_frame();
