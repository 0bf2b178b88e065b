#include "playback/show_frame.h"

#include "base/log.h"
#include "base/player_state.h"
#include "playback/display_state.h"
#include "playback/run_counts.h"

namespace {

// The frame output's DIVE calls, with the display lock held by the caller. Returns as
// show_frame does; a drawn frame is marked as drawn with the current set-up.
//
// Each failure line ends with a fixed number that names the call that failed, since two
// lines read "Error AllocImageBuffer" and two "Error DiveBlitImage": 390 the frame image's
// allocation, 405 the screen image's, 419 the start of access to the screen image, 430 the
// blit into it, 437 the end of that access, 453 the set-up for the screen, 462 the blit to
// the screen. The numbers are part of the log's text and never change.
int32_t draw_frame() {
  const BITMAPINFOHEADER& v = player.video_format;
  const HDIVE dive = display.dive_instance;
  // Rows are padded to a multiple of 4 bytes: 322 pixels of 24 bits take 966 bytes, so a line is
  // 968.
  const ULONG image_line_bytes = ((ULONG(v.biBitCount) / 8) * ULONG(v.biWidth) + 3) / 4 * 4;

  blitter_fill_image_setup();
  DiveSetupBlitter(dive, &display.blitter_setup);

  ULONG frame_image = 0;
  ULONG rc =
      DiveAllocImageBuffer(dive, &frame_image, display.source_color_format, ULONG(v.biWidth),
                           ULONG(video_picture_height(v)), image_line_bytes, player.frame_buffer);
  if (rc) {
    log_printf("Error AllocImageBuffer rc = %d. %d.\n", int(rc), 390);
    return 1;
  }
  ULONG screen_image = 0;
  rc = DiveAllocImageBuffer(dive, &screen_image, FOURCC_SCRN, ULONG(display.image_rect.xRight),
                            ULONG(display.image_rect.yTop), 0, nullptr);
  if (rc) {
    DiveFreeImageBuffer(dive, frame_image);
    log_printf("Error AllocImageBuffer rc = %d. %d.\n", int(rc), 405);
    return 1;
  }
  BYTE* image_address = nullptr;
  ULONG scan_line_bytes = 0, scan_lines = 0;
  if (DiveBeginImageBufferAccess(dive, screen_image, &image_address, &scan_line_bytes,
                                 &scan_lines)) {
    DiveFreeImageBuffer(dive, frame_image);
    DiveFreeImageBuffer(dive, screen_image);
    log_printf("Error DiveBeginImageBufferAccess %d.\n", 419);
    return 1;
  }
  if (DiveBlitImage(dive, frame_image, screen_image)) log_printf("Error DiveBlitImage %d.\n", 430);
  if (DiveEndImageBufferAccess(dive, screen_image))
    log_printf("Error DiveEndImageBufferAccess %d.\n", 437);

  // Both blits share blitter_setup, so it is refilled only after the first blit has used it.
  blitter_fill_screen_setup();
  if (DiveSetupBlitter(dive, &display.blitter_setup))
    log_printf("Error DiveSetupBlitter %d.\n", 453);
  if (DiveBlitImage(dive, screen_image, DIVE_BUFFER_SCREEN))
    log_printf("Error DiveBlitImage %d.\n", 462);
  else
    ++display.frames_drawn;

  DiveFreeImageBuffer(dive, frame_image);
  DiveFreeImageBuffer(dive, screen_image);
  display.drawn_setup = display.setup_count;
  return 0;
}

}  // namespace

int32_t show_frame() {
  const bool busy = display.blitter_busy.load(std::memory_order_acquire);
  display_guard guard;
  // Skipped or drawn, a picture is there: the next set-up after the movie draws it again.
  display.picture_decoded = 1;
  if (busy || display.closed) return 0;
  const uint32_t drawn_before = display.frames_drawn;
  const int32_t rc = draw_frame();
  if (display.frames_drawn != drawn_before) run_counts_frame_shown();
  return rc;
}

void show_frame_again_if_stale() {
  if (!display.closed && display.picture_decoded && display.movie_ended &&
      display.drawn_setup != display.setup_count &&
      !display.blitter_busy.load(std::memory_order_acquire)) {
    draw_frame();
  }
}

void show_frame_at_end() {
  display_guard guard;
  // Set before the check, which does nothing until the movie has ended.
  display.movie_ended = 1;
  show_frame_again_if_stale();
}

int32_t show_frame_judge_at_close() {
  if (!display.movie_ended || display.frames_drawn != 0) return 0;
  log_printf("Nothing shown: no frame of the movie was decoded and drawn\n");
  return 1;
}
