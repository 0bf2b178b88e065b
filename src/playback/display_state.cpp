#include "playback/display_state.h"

#include <mutex>

#include "base/player_state.h"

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
int32_t display_closed = 0;
uint32_t setup_count = 0;
uint32_t drawn_setup = 0;
int32_t picture_decoded = 0;
int32_t movie_ended = 0;

namespace {
// Never destroyed: the playback thread may still be waiting on it while the process ends.
std::mutex& the_display_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
}  // namespace

void display_lock() { the_display_mutex().lock(); }
void display_unlock() { the_display_mutex().unlock(); }

void blitter_fill_image_setup() {
  const BITMAPINFOHEADER& v = player.video_format;
  image_rect.xRight = v.biWidth;
  image_rect.yTop = v.biHeight;
  blitter_setup.ulStructLen = sizeof(SETUP_BLITTER);
  blitter_setup.fInvert = 1;
  blitter_setup.fccSrcColorFormat = source_color_format;
  blitter_setup.ulSrcWidth = ULONG(v.biWidth);
  blitter_setup.ulSrcHeight = ULONG(v.biHeight);
  blitter_setup.ulSrcPosX = 0;
  blitter_setup.ulSrcPosY = 0;
  blitter_setup.ulDitherType = 1;
  blitter_setup.fccDstColorFormat = FOURCC_SCRN;
  blitter_setup.ulDstWidth = ULONG(v.biWidth);
  blitter_setup.ulDstHeight = ULONG(v.biHeight);
  blitter_setup.lDstPosX = 0;
  blitter_setup.lDstPosY = 0;
  blitter_setup.lScreenPosX = 0;
  blitter_setup.lScreenPosY = 0;
  blitter_setup.ulNumDstRects = 1;
  blitter_setup.pVisDstRects = &image_rect;
}

void blitter_fill_screen_setup() {
  blitter_setup.fInvert = 0;
  blitter_setup.fccSrcColorFormat = FOURCC_SCRN;
  blitter_setup.ulDstWidth = ULONG(client_cx);
  blitter_setup.ulDstHeight = ULONG(client_cy);
  blitter_setup.lScreenPosX = client_screen_pos.x;
  blitter_setup.lScreenPosY = client_screen_pos.y;
  blitter_setup.ulNumDstRects = visible_rect_count;
  blitter_setup.pVisDstRects = visible_rects;
}
