// platform_demo: the platform layers on their own. Opens a window through PM, animates a
// generated test pattern with DIVE (one image buffer, blitted to the client's visible
// rectangles every frame, stretched to the client's size) and quits on File, Exit, the
// close button or Ctrl+C. MORAVEL_DISPLAY, MORAVEL_SCREEN_DEPTH etc. apply as for the player.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "os2/dive.h"
#include "os2/doscalls.h"
#include "os2/pmgpi.h"
#include "os2/pmwin.h"

namespace {

constexpr LONG PATTERN_CX = 320;
constexpr LONG PATTERN_CY = 240;
constexpr ULONG MAX_RECTS = 50;

HDIVE dive = 0;
HWND frame = NULLHANDLE;
HWND client = NULLHANDLE;
std::mutex setup_lock;  // the window procedure and the animation share the set-up
SETUP_BLITTER setup{};
// setup.pVisDstRects points here after update_visible_region has returned, so the array must
// outlive that call; it is filled and read under setup_lock.
RECTL rects[MAX_RECTS];
std::atomic<bool> quitting{false};

// A moving colour ramp with a bouncing bar, in 5-6-5, top row first.
void draw_pattern(std::vector<uint16_t>& pixels, int frame_no) {
  // The bar runs right for 80 frames and back for 80, 4 pixels a frame: frame 70 gives 280, frame
  // 100 gives 400, which folds back to 639 - 400 = 239.
  int bar = (frame_no * 4) % (2 * PATTERN_CX);
  if (bar >= PATTERN_CX) bar = 2 * PATTERN_CX - 1 - bar;
  for (LONG y = 0; y < PATTERN_CY; ++y) {
    for (LONG x = 0; x < PATTERN_CX; ++x) {
      unsigned r = unsigned((x + frame_no) * 31 / PATTERN_CX) & 31;
      unsigned g = unsigned(y * 63 / PATTERN_CY);
      unsigned b = unsigned((x + y + frame_no) / 8) & 31;
      // All bits set, so the masks below leave each channel at its maximum: white.
      if (x >= bar - 4 && x < bar + 4) r = g = b = 0xFFFF;
      pixels[size_t(y * PATTERN_CX + x)] = uint16_t((r & 31) << 11 | (g & 63) << 5 | (b & 31));
    }
  }
}

void animate(ULONG) {
  // 320 x 240 x 2 = 153600 bytes, more than the 65536-byte stack main gives this thread, so they
  // live on the heap.
  std::vector<uint16_t> pixels(size_t(PATTERN_CX * PATTERN_CY));
  ULONG image = 0;
  // The image uses the vector's own memory, 640 bytes a line, so drawing into pixels changes the
  // image without a copy. The vector must not be resized while the image is in use.
  DiveAllocImageBuffer(dive, &image, FOURCC_R565, PATTERN_CX, PATTERN_CY, PATTERN_CX * 2,
                       reinterpret_cast<BYTE*>(pixels.data()));
  for (int frame_no = 0; !quitting; ++frame_no) {
    draw_pattern(pixels, frame_no);
    {
      std::lock_guard<std::mutex> guard(setup_lock);
      // ulStructLen stays 0 until update_visible_region has first filled setup, so nothing is
      // blitted before the window's place is known.
      if (setup.ulStructLen && DiveSetupBlitter(dive, &setup) == 0) DiveBlitImage(dive, image, 0);
    }
    DosSleep(16);
  }
}

void update_visible_region(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  if (!hps) return;
  HRGN region = GpiCreateRegion(hps, 0, nullptr);
  RGNRECT control{0, MAX_RECTS, 0, RECTDIR_LFRT_TOPBOT};
  // Held to the end of the function, so that animate never sees new rectangles with an old setup
  // or one half filled. If a query fails, setup keeps its earlier values.
  std::lock_guard<std::mutex> guard(setup_lock);
  if (region && WinQueryVisibleRegion(hwnd, region) != RGN_ERROR &&
      GpiQueryRegionRects(hps, region, nullptr, &control, rects)) {
    SWP pos{};
    WinQueryWindowPos(client, &pos);
    POINTL corner{pos.x, pos.y};
    // The client's position is relative to the frame, while the blitter needs it relative to the
    // screen.
    WinMapWindowPoints(frame, HWND_DESKTOP, &corner, 1);
    setup = {};
    setup.ulStructLen = sizeof setup;
    setup.fccSrcColorFormat = FOURCC_R565;
    setup.ulSrcWidth = PATTERN_CX;
    setup.ulSrcHeight = PATTERN_CY;
    setup.ulDitherType = 1;
    setup.fccDstColorFormat = FOURCC_SCRN;
    setup.ulDstWidth = ULONG(pos.cx);
    setup.ulDstHeight = ULONG(pos.cy);
    setup.lScreenPosX = corner.x;
    setup.lScreenPosY = corner.y;
    setup.ulNumDstRects = control.crcReturned;
    setup.pVisDstRects = rects;
  }
  if (region) GpiDestroyRegion(hps, region);
  WinReleasePS(hps);
}

// Closing only posts WM_QUIT: that ends the WinGetMsg loop in main, where the teardown is done.
MRESULT demo_window_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == 259) WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
    case WM_VRNENABLED: update_visible_region(hwnd); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (DiveOpen(&dive, FALSE, nullptr) != 0) return 1;
  WinRegisterClass(hab, "platform_demo", demo_window_proc, 0, 0);
  // FCF_STANDARD includes an accelerator table, which the frame would have to load from resources;
  // without the flag none is asked for.
  ULONG flags = FCF_STANDARD & ~FCF_ACCELTABLE;
  frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "platform_demo",
                             "Moravel platform demo", WS_VISIBLE, NULLHANDLE, 256, &client);
  LONG cx = PATTERN_CX, cy = PATTERN_CY + WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  // Centres the frame: on a screen 1024 wide, x is (1024 - 320) / 2 = 352.
  WinSetWindowPos(frame, HWND_TOP, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - cx) / 2,
                  (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - cy) / 2, cx, cy,
                  SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  // Asks for WM_VRNENABLED when the visible region changes; without it setup would not follow the
  // window as it is moved or covered.
  WinSetVisibleRegionNotify(client, TRUE);
  WinPostMsg(frame, WM_VRNENABLED, 0, 0);
  TID tid = 0;
  // Started only now because animate uses the handle from DiveOpen from its first call on.
  DosCreateThread(&tid, animate, 0, 0, 65536);

  QMSG qmsg{};
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  quitting = true;
  {
    std::lock_guard<std::mutex> guard(setup_lock);
    DiveClose(dive);
  }
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
