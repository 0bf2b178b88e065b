#include "window_proc.h"

#include "base/player_state.h"
#include "os2/pmgpi.h"
#include "playback/display_state.h"
#include "playback/show_frame.h"

namespace {

// The client window's position record keeps its values from one notification to the next.
SWP client_pos{};

// Steps of a visible-region notification; see the header. Returns with blitter_busy still
// set when no presentation space can be had or the rectangle query fails, so drawing stays
// suspended until a later notification gets through.
void update_visible_region(HWND hwnd) {
  blitter_busy.store(1, std::memory_order_release);
  HPS hps = WinGetPS(hwnd);
  if (!hps) return;

  display_lock();
  HRGN hrgn = GpiCreateRegion(hps, 0, nullptr);
  if (hrgn) {
    WinQueryVisibleRegion(hwnd, hrgn);
    RGNRECT control{0, MAX_VISIBLE_RECTS, 0, RECTDIR_LFRT_TOPBOT};
    if (!GpiQueryRegionRects(hps, hrgn, nullptr, &control, visible_rects)) {
      DiveSetupBlitter(dive_instance, nullptr);
      GpiDestroyRegion(hps, hrgn);
      WinReleasePS(hps);
      display_unlock();
      return;
    }
    visible_rect_count = control.crcReturned;
    WinQueryWindowPos(client_window, &client_pos);
    image_rect.xLeft = 0;
    image_rect.yBottom = 0;
    client_screen_pos.x = client_pos.x;
    client_screen_pos.y = client_pos.y;
    WinMapWindowPoints(frame_window, HWND_DESKTOP, &client_screen_pos, 1);
    GpiDestroyRegion(hps, hrgn);
  }
  WinReleasePS(hps);

  blitter_fill_image_setup();
  DiveSetupBlitter(dive_instance, &blitter_setup);
  client_cx = client_pos.cx;
  client_cy = client_pos.cy;
  blitter_fill_screen_setup();
  DiveSetupBlitter(dive_instance, &blitter_setup);
  ++setup_count;
  blitter_busy.store(0, std::memory_order_release);
  show_frame_again_if_stale();
  display_unlock();
}

}  // namespace

MRESULT MyWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == CMD_EXIT) WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
    case WM_REALIZEPALETTE:
      display_lock();
      if (!display_closed) DiveSetDestinationPalette(dive_instance, 0, 0, nullptr);
      display_unlock();
      return 0;
    case WM_VRNENABLED: update_visible_region(hwnd); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}
