#include "app/startup.h"

#include <cstdio>

#include "app/frame_geometry.h"
#include "avi/open_movie.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "command_line.h"
#include "os2/dive.h"
#include "os2/doscalls.h"
#include "os2/pmwin.h"
#include "playback/display_state.h"
#include "playback/pacing.h"
#include "playback/playback_thread.h"
#include "playback/show_frame.h"
#include "result_line.h"
#include "window_proc.h"

namespace {

// Creation flags of the frame: the standard set without an accelerator table.
constexpr ULONG FRAME_FLAGS = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER |
                              FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST |
                              FCF_ICON;
static_assert(FRAME_FLAGS == 0x4C3F);
constexpr ULONG RESOURCE_ID = 256;

// The class name and the window title: the video's size and depth, differing by a comma.
struct window_names {
  char class_name[128];
  char window_title[128];
};

// The anchor block and the message queue, released at shutdown.
struct pm_session {
  HAB hab;
  HMQ hmq;
};

// Clears the log and opens the movie; a file that cannot be played ends the process.
void open_the_movie(const char* path) {
  log_delete_file();
  display.blitter_busy = 0;
  if (open_movie(path) != 0) player_exit(1);
}

// The decoded frames' colour format as DIVE sees it; other video depths are refused
// before any window exists.
void choose_source_format() {
  const BITMAPINFOHEADER& v = player.video_format;
  switch (v.biBitCount) {
    case 16: display.source_color_format = FOURCC_R565; break;
    case 24: display.source_color_format = FOURCC_BGR3; break;
    default:
      log_printf("Can't play this video file with %dbpp.\n", int(v.biBitCount));
      fatal_reason("the video has %d bits per pixel; the player plays 16- and 24-bit video only",
                   int(v.biBitCount));
      player_exit(1);
  }
}

window_names name_the_window() {
  const BITMAPINFOHEADER& v = player.video_format;
  window_names names{};
  std::snprintf(names.class_name, sizeof names.class_name, "Moravel v0.0.1-test (%dx%d, %dbpp)",
                int(v.biWidth), int(video_picture_height(v)), int(v.biBitCount));
  std::snprintf(names.window_title, sizeof names.window_title, "Moravel v0.0.1-test (%dx%d %dbpp)",
                int(v.biWidth), int(video_picture_height(v)), int(v.biBitCount));
  return names;
}

pm_session start_pm() {
  HAB hab = WinInitialize(0);
  if (hab == NULLHANDLE) {
    log_printf("WinInitialize failed!\n");
    fatal_detail("the window system could not start its thread for Ctrl+C and SIGTERM");
    player_exit(1);
  }
  return {hab, WinCreateMsgQueue(hab, 0)};
}

// Refuses screens that DIVE cannot describe (a beep, status 0) and screen depths the
// display path cannot handle (status 1); logs the screen's colour encoding.
void check_the_screen() {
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
    player_exit(1);
  }
  log_printf("ColorForEncoding %.4s\n", fourcc_text(dive_caps.caps.fccColorEncoding));
}

void open_dive() {
  if (DiveOpen(&display.dive_instance, FALSE, nullptr) != 0) {
    DosBeep(200, 10);
    player_exit(0);
  }
}

// The frame window, centred, its client area the video's size, with visible-region
// notification on and a first notification posted so that the blitter gets set up.
void create_the_window(HAB hab, const window_names& names) {
  WinRegisterClass(hab, names.class_name, MyWindowProc, 0, 4);
  ULONG flags = FRAME_FLAGS;
  display.frame_window = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, names.class_name,
                                            names.window_title, WS_VISIBLE | WS_SYNCPAINT,
                                            NULLHANDLE, RESOURCE_ID, &display.client_window);

  LONG cx_border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG cy_border = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  LONG cy_title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  LONG cy_menu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  LONG cx_screen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  LONG cy_screen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  const BITMAPINFOHEADER& v = player.video_format;
  frame_geometry g = frame_geometry_for(v.biWidth, video_picture_height(v), cx_border, cy_border,
                                        cy_title, cy_menu, cx_screen, cy_screen);
  WinSetWindowPos(display.frame_window, HWND_TOP, g.x, g.y, g.cx, g.cy,
                  SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);

  WinSetVisibleRegionNotify(display.client_window, TRUE);
  WinPostMsg(display.frame_window, WM_VRNENABLED, 0, 0);
}

void start_playback() {
  TID tid = 0;
  APIRET rc = DosCreateThread(&tid, playback_thread, 0, CREATE_READY | STACK_SPARSE, 8192);
  if (rc != 0) {
    log_printf("Can't start the playback thread: DosCreateThread returned %d\n", int(rc));
    player_exit(1);
  }
}

// Dispatches messages until WM_QUIT (Exit or closing the window).
void run_message_loop(HAB hab) {
  QMSG qmsg{};
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
}

// Returns the run's status: 1 when the movie failed (see playback_thread.h), else 0.
// The window leaves the screen first, so that the end beep (which may wait on the sound
// server) never keeps a window on screen that the user has already closed.
int shut_down(const pm_session& pm) {
  int status = 0;
  // The playback thread may be drawing: close the instance under the display lock and
  // leave it marked closed, so no later frame touches it.
  {
    display_guard guard;
    display.closed = 1;
    status = show_frame_judge_at_close() || display.movie_failed ? 1 : 0;
    DiveClose(display.dive_instance);
  }
  WinSetWindowPos(display.frame_window, HWND_TOP, 0, 0, 0, 0, SWP_HIDE);
  DosBeep(2200, 10);
  WinDestroyWindow(display.frame_window);
  WinDestroyMsgQueue(pm.hmq);
  WinTerminate(pm.hab);
  return status;
}

}  // namespace

int moravel_main(int argc, char** argv) {
  static const command_line line = command_line_read(argc, argv);
  open_the_movie(line.file.c_str());
  choose_source_format();
  const window_names names = name_the_window();
  const pm_session pm = start_pm();
  check_the_screen();
  open_dive();
  create_the_window(pm.hab, names);
  pacing_start(line.pace, player.video_stream_header.dwRate, player.video_stream_header.dwScale);
  start_playback();
  run_message_loop(pm.hab);
  const int status = shut_down(pm);
  if (!line.quiet) result_line_print(line.file);
  return status;
}
