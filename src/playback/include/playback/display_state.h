// Display state shared by start-up, the window procedure (main thread) and the frame
// output (playback thread): one process-wide record, `display`, holding the windows, the
// DIVE instance, the blitter set-up record and the client window's geometry.
//
// Threads: start-up writes frame_window, client_window, dive_instance and
// source_color_format before the playback thread exists. The window procedure sets
// blitter_busy while it reworks the set-up and the geometry; show_frame draws nothing
// while it is set. Beyond that flag, each side holds the display lock (display_guard) for
// its whole sequence of DIVE calls, so neither uses the record or the geometry while the
// other is half-way through. At shutdown `closed` is set under the lock before DiveClose,
// so the playback thread never touches the closed instance.
#pragma once

#include <atomic>
#include <cstdint>

#include "os2/dive.h"
#include "os2/os2def.h"

constexpr ULONG MAX_VISIBLE_RECTS = 50;

struct display_state {
  HWND frame_window = NULLHANDLE;
  HWND client_window = NULLHANDLE;
  HDIVE dive_instance = 0;
  FOURCC source_color_format = 0;
  std::atomic<int32_t> blitter_busy{0};

  SETUP_BLITTER blitter_setup{};
  RECTL image_rect{};
  RECTL visible_rects[MAX_VISIBLE_RECTS]{};
  ULONG visible_rect_count = 0;
  POINTL client_screen_pos{};
  LONG client_cx = 0;
  LONG client_cy = 0;

  // Under the display lock: the instance is closed, set-ups made by the window procedure so
  // far, the set-up the last drawn frame used, a picture is in frame_buffer, the playback
  // thread has finished, pictures blitted to the screen so far, and the movie failed (it
  // showed nothing, or the file could not be read to its end: the run ends with status 1).
  int32_t closed = 0;
  uint32_t setup_count = 0;
  uint32_t drawn_setup = 0;
  int32_t picture_decoded = 0;
  int32_t movie_ended = 0;
  uint32_t frames_drawn = 0;
  int32_t movie_failed = 0;
};

extern display_state display;

// Holds the display lock for its scope.
class display_guard {
 public:
  display_guard();
  ~display_guard();
  display_guard(const display_guard&) = delete;
  display_guard& operator=(const display_guard&) = delete;
};

// Fill blitter_setup for the image set-up (decoded frame -> screen-format image, turned
// upside down), which also sets image_rect's upper-right corner to the video size.
void blitter_fill_image_setup();
// Change blitter_setup to the screen set-up (image -> client window's visible rectangles).
void blitter_fill_screen_setup();
