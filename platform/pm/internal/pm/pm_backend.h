// The contract between PM's core (queues, classes, window records, regions) and a display
// backend. A backend is a table of operations; the bootstrap table in pm_backends.cpp
// names the backends, and WinInitialize picks one by MORAVEL_DISPLAY (default "gtk"),
// once. Every operation runs on the PM thread except wake, which any thread may call.
// Operations marked optional may be null.
#pragma once

#include "os2/os2def.h"

struct pm_window;
struct pm_menu;
struct pm_icon;

struct pm_backend_ops {
  // Opens the window system and announces the screen size with screen_set_size, filling
  // *width and *height. A backend that cannot open its display reports it on stderr and
  // ends the process with status 1.
  void (*open)(LONG* width, LONG* height);
  // Releases what open acquired; every frame has been destroyed before (optional).
  void (*close)();

  // System values this backend decides (borders, title bar, menu bar height); returns
  // 0 for the ones it leaves to the core (screen size comes from open).
  LONG (*sys_value)(LONG id);

  // Makes the native window of a frame record that the core has filled (title, style,
  // geometry, client record); menu and icon may be null. Returns 0 on success.
  int (*create_frame)(pm_window* frame, const pm_menu* menu, const pm_icon* icon);
  void (*destroy_frame)(pm_window* frame);
  // Applies the frame record's geometry and visibility after WinSetWindowPos (SWP_* in fl).
  // The backend reports what the window system makes of it with pm_frame_changed.
  void (*apply_frame_pos)(pm_window* frame, ULONG fl);

  // Blocks until an event was handled or wake was called (a wake before the call makes it
  // return at once). Window-system callbacks run inside it.
  void (*wait)();
  void (*wake)();  // any thread, never blocks

  // Closes windows as if by the user once every DosCreateThread thread has ended.
  bool close_at_end;
};

struct pm_backend_bootstrap {
  const char* name;  // the value of MORAVEL_DISPLAY
  const char* description;
  const pm_backend_ops* (*create)();
};

const pm_backend_ops* pm_gtk_backend();
const pm_backend_ops* pm_headless_backend();

// The backend named by MORAVEL_DISPLAY; an unknown name ends the process with status 1.
const pm_backend_ops* pm_choose_backend();
