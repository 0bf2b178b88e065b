// PM's core state, shared by the core's sources and the backends: the window records and
// the calls a backend makes when the window system changes a window. PM thread only,
// unless a function says otherwise.
#pragma once

#include <atomic>
#include <string>

#include "os2/pmwin.h"
#include "pm/pm_backend.h"

struct pm_window {
  HWND hwnd = 0;
  bool is_frame = false;
  HWND frame = 0;        // for a client: its frame
  HWND client = 0;       // for a frame: its client (0 if none)
  PFNWP proc = nullptr;  // client windows: the class's procedure
  ULONG style = 0;
  ULONG create_flags = 0;  // frames: FCF_*
  std::string title;

  // Frames: position and size in desktop coordinates; what the window system reports.
  LONG x = 0, y = 0, cx = 0, cy = 0;
  LONG border_cx = 0, border_cy = 0;  // size border (or 0)
  LONG title_cy = 0;                  // title bar height (or 0)
  LONG menu_cy = 0;                   // menu bar height (0 without a menu)
  bool shown = false;                 // WS_VISIBLE / SWP_SHOW, as asked
  bool on_screen = true;              // false while unmapped, iconified or fully obscured

  bool vrn_notify = false;  // client windows: WinSetVisibleRegionNotify
  void* backend = nullptr;  // the backend's own record of a frame
};

extern std::atomic<const pm_backend_ops*>
    pm_backend;  // set by WinInitialize, null after WinTerminate
extern LONG pm_screen_cx, pm_screen_cy;

// The record of a window handle, or null.
pm_window* pm_find_window(HWND hwnd);

// The client's rectangle relative to its frame (x, y, cx, cy), derived from the frame.
void pm_client_rect(const pm_window* frame, LONG* x, LONG* y, LONG* cx, LONG* cy);
// The desktop position of a window's lower-left corner (desktop: 0, 0).
bool pm_window_origin(HWND hwnd, LONG* x, LONG* y);

// A backend reports that the frame's geometry or visibility changed (the record is already
// updated): the client is sent a visible-region notification if it asked for them.
void pm_frame_changed(pm_window* frame);

// Posts a message that PM itself generates, e.g. WM_CLOSE from the window manager or
// WM_COMMAND from the menu. Any thread.
bool pm_post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Internal: queue and signal machinery (pm_queue.cpp, pm_signals.cpp).
void pm_queue_reset();
void pm_queue_remove_window(HWND hwnd);
void pm_signals_catch();  // installs the handlers; the watcher comes with pm_signals_start
bool pm_signals_start();  // false when the watcher cannot start
void pm_signals_stop();
void pm_post_close_to_clients();  // any thread
// A close asked from outside (a signal): posted to every client window now, and to a client
// created later in this PM session. Any thread.
void pm_close_requested();
// For WinCreateStdWindow: posts WM_CLOSE to a new client when a close was asked before it.
void pm_close_new_client_if_asked(HWND client);
