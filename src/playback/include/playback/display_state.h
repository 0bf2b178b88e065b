// Display state shared by start-up, the window procedure (main thread) and the frame
// output (playback thread): the DIVE instance, the blitter set-up record and the client
// window's geometry.
//
// Threads: start-up writes frame_window, client_window, dive_instance and
// source_color_format before the playback thread exists. The window procedure sets
// blitter_busy while it reworks the set-up and the geometry; show_frame draws nothing
// while it is set. Beyond that flag, each side holds the display lock for its whole
// sequence of DIVE calls, so neither uses the record or the geometry while the other is
// half-way through. At shutdown display_closed is set under the lock before DiveClose, so
// the playback thread never touches the closed instance.
#pragma once

#include <atomic>
#include <cstdint>

#include "os2/dive.h"
#include "os2/os2def.h"

constexpr ULONG MAX_VISIBLE_RECTS = 50;

extern HWND frame_window;
extern HWND client_window;
extern HDIVE dive_instance;
extern FOURCC source_color_format;
extern std::atomic<int32_t> blitter_busy;

extern SETUP_BLITTER blitter_setup;
extern RECTL image_rect;
extern RECTL visible_rects[MAX_VISIBLE_RECTS];
extern ULONG visible_rect_count;
extern POINTL client_screen_pos;
extern LONG client_cx;
extern LONG client_cy;
extern int32_t display_closed;
// Under the display lock: set-ups made by the window procedure so far, the set-up the last
// drawn frame used, a picture is in frame_buffer, and the playback thread has finished.
extern uint32_t setup_count;
extern uint32_t drawn_setup;
extern int32_t picture_decoded;
extern int32_t movie_ended;

void display_lock();
void display_unlock();

// Fill blitter_setup for the image set-up (decoded frame -> screen-format image, turned
// upside down), which also sets image_rect's upper-right corner to the video size.
void blitter_fill_image_setup();
// Change blitter_setup to the screen set-up (image -> client window's visible rectangles).
void blitter_fill_screen_setup();
