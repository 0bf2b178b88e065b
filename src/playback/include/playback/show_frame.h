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

// The last decoded picture stays in the window after the movie: a window that was set up
// (mapped, moved, resized) after its last frame was drawn would otherwise stay black or
// unstretched. show_frame_at_end is called by the playback thread when the movie has
// ended: it draws the last picture again when the set-up changed since it was drawn.
// show_frame_again_if_stale does the same for the window procedure after each new set-up
// (with the display lock held); it draws nothing while the movie is still playing, since
// the codec may then be writing the frame buffer, and the next frame comes anyway.
void show_frame_at_end();
void show_frame_again_if_stale();

// For the window's close, with the display lock held: a movie that has ended without one
// picture on the screen (none decoded, or none could be drawn) is logged as such, and the
// result is 1; otherwise 0.
int32_t show_frame_judge_at_close();
