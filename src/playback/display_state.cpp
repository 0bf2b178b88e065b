/*
 * Prepares one shared DIVE set-up record for two successive blits and supplies the lock that
 * guards it. The image set-up must run first, because the screen set-up overwrites only the fields
 * that differ. Neither function takes the lock itself.
 */
#include "playback/display_state.h"

#include <mutex>

#include "base/player_state.h"

display_state display;

namespace {
// Never destroyed: the playback thread may still be waiting on it while the process ends.
std::mutex& the_display_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
}  // namespace

// std::mutex is not recursive, so a thread already holding a guard must not construct another.
display_guard::display_guard() { the_display_mutex().lock(); }
display_guard::~display_guard() { the_display_mutex().unlock(); }

void blitter_fill_image_setup() {
  const BITMAPINFOHEADER& v = player.video_format;
  SETUP_BLITTER& s = display.blitter_setup;
  // xLeft and yBottom keep their initial 0, so a 320x240 picture gives the rectangle
  // (0,0)-(320,240).
  display.image_rect.xRight = v.biWidth;
  display.image_rect.yTop = video_picture_height(v);
  s.ulStructLen = sizeof(SETUP_BLITTER);
  s.fInvert = 1;
  s.fccSrcColorFormat = display.source_color_format;
  s.ulSrcWidth = ULONG(v.biWidth);
  s.ulSrcHeight = ULONG(video_picture_height(v));
  s.ulSrcPosX = 0;
  s.ulSrcPosY = 0;
  s.ulDitherType = 1;
  s.fccDstColorFormat = FOURCC_SCRN;
  s.ulDstWidth = ULONG(v.biWidth);
  s.ulDstHeight = ULONG(video_picture_height(v));
  s.lDstPosX = 0;
  s.lDstPosY = 0;
  s.lScreenPosX = 0;
  s.lScreenPosY = 0;
  s.ulNumDstRects = 1;
  s.pVisDstRects = &display.image_rect;
}

void blitter_fill_screen_setup() {
  SETUP_BLITTER& s = display.blitter_setup;
  s.fInvert = 0;
  // The source is now the first blit's output, whose size equals the source size already in the
  // record.
  s.fccSrcColorFormat = FOURCC_SCRN;
  s.ulDstWidth = ULONG(display.client_cx);
  s.ulDstHeight = ULONG(display.client_cy);
  s.lScreenPosX = display.client_screen_pos.x;
  s.lScreenPosY = display.client_screen_pos.y;
  s.ulNumDstRects = display.visible_rect_count;
  // Points into the shared array, so later changes to the rectangles show through the record.
  s.pVisDstRects = display.visible_rects;
}
