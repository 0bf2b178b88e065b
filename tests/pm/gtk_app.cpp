// Test program for the gtk backend: sets up its window as the player does (centred, client
// of the requested size, visible-region notification, start-up WM_VRNENABLED), paints a
// pattern into the virtual screen and writes what its window procedure learns to a log
// that the driver script reads.
//
// Usage: pm_gtk_app LOG [--thread MS]
//   --thread MS  counts one DosCreateThread-style thread that ends after MS milliseconds.
//
// The virtual screen holds pattern(x, y): red where x is odd, green where y is odd (so a
// picture shifted by one pixel shows). Some time after the first notification a 32 x 32
// blue block is painted at the centre of the client and the screen is marked changed.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/screen.h"
#include "common/threads.h"
#include "os2/pmgpi.h"
#include "os2/pmwin.h"

namespace {

constexpr LONG CLIENT_CX = 320, CLIENT_CY = 240;
const char* log_path = nullptr;
HWND frame_window = 0, client_window = 0;
std::thread painter;

void app_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void app_log(const char* format, ...) {
  FILE* f = std::fopen(log_path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fclose(f);
}

void put_rgb(virtual_screen* s, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = s->pixels + size_t(y) * s->stride + size_t(x) * s->bytes_per_pixel;
  switch (s->depth) {
    case 16: {
      uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      break;
    }
    case 24:
    case 32:
      p[0] = b;
      p[1] = g;
      p[2] = r;
      break;
    default:
      std::fprintf(stderr, "pm_gtk_app: screen depth %d not supported\n", s->depth);
      std::exit(2);
  }
}

void paint_pattern() {
  virtual_screen* s = screen_get();
  screen_lock();
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) put_rgb(s, x, y, (x & 1) ? 255 : 0, (y & 1) ? 255 : 0, 0);
  screen_unlock();
}

// The blue block, from another thread as DIVE's blits come.
void paint_block(LONG left, LONG top) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  virtual_screen* s = screen_get();
  screen_lock();
  for (LONG y = top; y < top + 32; ++y)
    for (LONG x = left; x < left + 32; ++x) put_rgb(s, int(x), int(y), 0, 0, 255);
  screen_unlock();
  screen_mark_changed(left, top, 32, 32);
  app_log("painted x=%d y=%d w=32 h=32\n", int(left), int(top));
}

void on_visible_region_change(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  HRGN hrgn = GpiCreateRegion(hps, 0, nullptr);
  WinQueryVisibleRegion(hwnd, hrgn);
  RECTL rects[50];
  RGNRECT control = {0, 50, 0, RECTDIR_LFRT_TOPBOT};
  GpiQueryRegionRects(hps, hrgn, nullptr, &control, rects);
  GpiDestroyRegion(hps, hrgn);
  WinReleasePS(hps);
  SWP swp;
  WinQueryWindowPos(client_window, &swp);
  POINTL pos = {swp.x, swp.y};
  WinMapWindowPoints(frame_window, HWND_DESKTOP, &pos, 1);
  std::string line = "vrn x=" + std::to_string(pos.x) + " y=" + std::to_string(pos.y) +
                     " cx=" + std::to_string(swp.cx) + " cy=" + std::to_string(swp.cy) +
                     " rects=" + std::to_string(control.crcReturned);
  for (ULONG i = 0; i < control.crcReturned; ++i) {
    const RECTL& r = rects[i];
    line += " [" + std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + "," +
            std::to_string(r.xRight) + "," + std::to_string(r.yTop) + "]";
  }
  app_log("%s\n", line.c_str());
  if (!painter.joinable() && control.crcReturned == 1) {
    LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG left = pos.x + swp.cx / 2 - 16, top = screen_cy - (pos.y + swp.cy) + swp.cy / 2 - 16;
    painter = std::thread(paint_block, left, top);
  }
}

MRESULT app_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      app_log("command %d\n", SHORT1FROMMP(mp1));
      if (SHORT1FROMMP(mp1) == 259) WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_CLOSE:
      app_log("close\n");
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_VRNENABLED: on_visible_region_change(hwnd); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pm_gtk_app LOG [--thread MS]\n");
    return 2;
  }
  log_path = argv[1];
  int thread_ms = -1;
  if (argc >= 4 && std::strcmp(argv[2], "--thread") == 0) thread_ms = std::atoi(argv[3]);

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  paint_pattern();
  WinRegisterClass(hab, "pm test", app_proc, 0, 4);
  ULONG flags = 0x4C3F;
  frame_window =
      WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "pm test", "Moravel test window",
                         WS_VISIBLE | WS_SYNCPAINT, NULLHANDLE, 256, &client_window);
  LONG bx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG by = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  LONG menu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  LONG screen_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  app_log("sys border=%d,%d title=%d menu=%d screen=%dx%d\n", int(bx), int(by), int(title),
          int(menu), int(screen_cx), int(screen_cy));
  LONG width = CLIENT_CX + 2 * bx, height = CLIENT_CY + 2 * by + title + menu;
  WinSetWindowPos(frame_window, HWND_TOP, (screen_cx - width) / 2, (screen_cy - height) / 2, width,
                  height, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  WinSetVisibleRegionNotify(client_window, TRUE);
  WinPostMsg(frame_window, WM_VRNENABLED, 0, 0);

  std::thread worker;
  if (thread_ms >= 0) {
    threads_started();
    worker = std::thread([thread_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(thread_ms));
      threads_ended();
    });
  }

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  app_log("quit\n");

  if (painter.joinable()) painter.join();
  if (worker.joinable()) worker.join();
  WinDestroyWindow(frame_window);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
