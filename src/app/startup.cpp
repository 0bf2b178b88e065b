#include "app/startup.h"

#include <cstdio>

#include "app/frame_geometry.h"
#include "avi/open_movie.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "os2/dive.h"
#include "os2/doscalls.h"
#include "os2/pmwin.h"
#include "playback/display_state.h"
#include "playback/playback_thread.h"
#include "window_proc.h"

namespace {

// Creation flags of the frame: the standard set without an accelerator table.
constexpr ULONG FRAME_FLAGS = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER |
                              FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST |
                              FCF_ICON;
static_assert(FRAME_FLAGS == 0x4C3F);
constexpr ULONG RESOURCE_ID = 256;

}  // namespace

int moravel_main(int argc, char** argv) {
  log_delete_file();
  display.blitter_busy = 0;

  if (open_movie(argc > 1 ? argv[1] : nullptr) != 0) return 1;

  const BITMAPINFOHEADER& v = player.video_format;
  switch (v.biBitCount) {
    case 16: display.source_color_format = FOURCC_R565; break;
    case 24: display.source_color_format = FOURCC_BGR3; break;
    default:
      log_printf("Can't play this video file with %dbpp.\n", int(v.biBitCount));
      player_exit(1);
  }

  char class_name[128];
  char window_title[128];
  std::snprintf(class_name, sizeof class_name, "Moravel v0.0.1-test (%dx%d, %dbpp)", int(v.biWidth),
                int(v.biHeight), int(v.biBitCount));
  std::snprintf(window_title, sizeof window_title, "Moravel v0.0.1-test (%dx%d %dbpp)",
                int(v.biWidth), int(v.biHeight), int(v.biBitCount));

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);

  struct {
    DIVE_CAPS caps;
    BYTE formats[120];
  } dive_caps{};
  dive_caps.caps.ulStructLen = sizeof(DIVE_CAPS);
  dive_caps.caps.ulFormatLength = sizeof dive_caps.formats;
  dive_caps.caps.pFormatData = dive_caps.formats;
  if (DiveQueryCaps(&dive_caps.caps, DIVE_BUFFER_SCREEN) != 0) {
    DosBeep(200, 10);
    player_exit(0);
  }
  if (dive_caps.caps.ulDepth < 8 || dive_caps.caps.ulDepth > 23) {
    log_printf("Can't play with this video mode. Set 65536 color mode.\n");
    return 1;
  }
  log_printf("ColorForEncoding %.4s\n", fourcc_text(dive_caps.caps.fccColorEncoding));

  if (DiveOpen(&display.dive_instance, FALSE, nullptr) != 0) {
    DosBeep(200, 10);
    player_exit(0);
  }

  WinRegisterClass(hab, class_name, MyWindowProc, 0, 4);
  ULONG flags = FRAME_FLAGS;
  display.frame_window = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, class_name,
                                            window_title, WS_VISIBLE | WS_SYNCPAINT, NULLHANDLE,
                                            RESOURCE_ID, &display.client_window);

  LONG cx_border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG cy_border = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  LONG cy_title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  LONG cy_menu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  LONG cx_screen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  LONG cy_screen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  frame_geometry g = frame_geometry_for(v.biWidth, v.biHeight, cx_border, cy_border, cy_title,
                                        cy_menu, cx_screen, cy_screen);
  WinSetWindowPos(display.frame_window, HWND_TOP, g.x, g.y, g.cx, g.cy,
                  SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);

  WinSetVisibleRegionNotify(display.client_window, TRUE);
  WinPostMsg(display.frame_window, WM_VRNENABLED, 0, 0);

  TID tid = 0;
  DosCreateThread(&tid, playback_thread, 0, CREATE_READY | STACK_SPARSE, 8192);

  QMSG qmsg{};
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

  DosBeep(2200, 10);
  // The playback thread may be drawing: close the instance under the display lock and
  // leave it marked closed, so no later frame touches it.
  {
    display_guard guard;
    display.closed = 1;
    DiveClose(display.dive_instance);
  }
  WinDestroyWindow(display.frame_window);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
