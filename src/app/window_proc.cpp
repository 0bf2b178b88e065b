#include "window_proc.h"

#include "base/player_state.h"
#include "os2/pmgpi.h"
#include "playback/display_state.h"
#include "playback/pacing.h"
#include "playback/show_frame.h"

namespace {

// The client window's position record keeps its values from one notification to the next.
SWP client_pos{};

// Measures the visible region, the client's position and its screen position into the
// display state. Returns false when the rectangle query fails, after switching blitting
// off; a region that cannot be created leaves the geometry of the previous notification.
bool record_geometry(HWND hwnd, HPS hps) {
  HRGN hrgn = GpiCreateRegion(hps, 0, nullptr);
  if (!hrgn) return true;
  WinQueryVisibleRegion(hwnd, hrgn);
  RGNRECT control{0, MAX_VISIBLE_RECTS, 0, RECTDIR_LFRT_TOPBOT};
  bool ok = GpiQueryRegionRects(hps, hrgn, nullptr, &control, display.visible_rects);
  if (ok) {
    display.visible_rect_count = control.crcReturned;
    WinQueryWindowPos(display.client_window, &client_pos);
    display.image_rect.xLeft = 0;
    display.image_rect.yBottom = 0;
    display.client_screen_pos.x = client_pos.x;
    display.client_screen_pos.y = client_pos.y;
    WinMapWindowPoints(display.frame_window, HWND_DESKTOP, &display.client_screen_pos, 1);
  } else {
    DiveSetupBlitter(display.dive_instance, nullptr);
  }
  GpiDestroyRegion(hps, hrgn);
  return ok;
}

// Steps of a visible-region notification; see the header. Returns with blitter_busy still
// set when no presentation space can be had or the rectangle query fails, so drawing stays
// suspended until a later notification gets through.
void update_visible_region(HWND hwnd) {
  display.blitter_busy.store(1, std::memory_order_release);
  HPS hps = WinGetPS(hwnd);
  if (!hps) return;

  display_guard guard;
  bool measured = record_geometry(hwnd, hps);
  WinReleasePS(hps);
  if (!measured) return;

  blitter_fill_image_setup();
  DiveSetupBlitter(display.dive_instance, &display.blitter_setup);
  display.client_cx = client_pos.cx;
  display.client_cy = client_pos.cy;
  blitter_fill_screen_setup();
  DiveSetupBlitter(display.dive_instance, &display.blitter_setup);
  ++display.setup_count;
  display.blitter_busy.store(0, std::memory_order_release);
  show_frame_again_if_stale();
}

// Space pauses and resumes a paced movie; '.' and the right arrow step one picture while
// it is paused. Unpaced, they do nothing.
void playback_key(MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT ch = (flags & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
  const USHORT vkey = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  if (ch == ' ')
    pacing_toggle_pause();
  else if (ch == '.' || vkey == VK_RIGHT)
    pacing_step();
}

}  // namespace

MRESULT MyWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == CMD_EXIT) WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
    case WM_REALIZEPALETTE: {
      display_guard guard;
      if (!display.closed) DiveSetDestinationPalette(display.dive_instance, 0, 0, nullptr);
      return 0;
    }
    case WM_VRNENABLED: update_visible_region(hwnd); return 0;
    case WM_CHAR: playback_key(mp1, mp2); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}
