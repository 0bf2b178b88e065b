// Window records: classes, standard frame windows with their clients, positions, point
// mapping and visible-region notification.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/screen.h"
#include "common/trace.h"
#include "pm/pm_core.h"
#include "pm/pm_internal.h"
#include "pm/pm_resource.h"

namespace {

// Handles of windows, presentation spaces and regions come from one counter, so a handle
// of one kind is never mistaken for another.
HWND next_handle = 0x1000;

// Callers of pm_find_window use the record after the lock is released, so the mutex covers the map
// itself, not the fields of a window.
std::mutex windows_mutex;  // guards the table; records are changed on the PM thread only
// Never destroyed: the playback thread may still look a window up while another thread
// ends the process with exit().
auto& windows = *new std::map<HWND, std::unique_ptr<pm_window>>;
// Window procedures by class name. windows_mutex does not cover this map.
auto& classes = *new std::map<std::string, PFNWP>;

// Hands the record to the table. Moving the unique_ptr does not move the record, so a raw pointer
// taken beforehand stays good.
void add_window(std::unique_ptr<pm_window> w) {
  std::lock_guard<std::mutex> guard(windows_mutex);
  HWND h = w->hwnd;
  windows[h] = std::move(w);
}

// Frees the record, so pointers to it from pm_find_window dangle afterwards. The queue is told
// before the lock is taken, because std::mutex is not recursive and a lookup made under it would
// block.
void remove_window(HWND hwnd) {
  pm_queue_remove_window(hwnd);
  std::lock_guard<std::mutex> guard(windows_mutex);
  windows.erase(hwnd);
}

// Does nothing unless the variable names a path and the frame still has its client, whose origin
// is needed here.
void dump_client_area(const pm_window* frame) {
  const char* path = std::getenv("MORAVEL_SCREEN_DUMP");
  if (!path || !*path || !frame->client) return;
  LONG x, y, cx, cy;
  if (!pm_window_origin(frame->client, &x, &y)) return;
  pm_client_rect(frame, nullptr, nullptr, &cx, &cy);
  // Window coordinates grow upwards from the screen's bottom, while the dump wants the distance
  // from the top. With a screen 1080 high, y = 100 and cy = 400, the top edge is 1080 - 500 = 580.
  screen_write_ppm(path, x, pm_screen_cy - (y + cy), cx, cy);
}

}  // namespace

HWND pm_new_handle() { return next_handle++; }

// The pointer is borrowed from the table and lasts until remove_window erases the handle. An
// unknown handle gives null.
pm_window* pm_find_window(HWND hwnd) {
  std::lock_guard<std::mutex> guard(windows_mutex);
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

bool pm_window_exists(HWND hwnd) { return pm_find_window(hwnd) != nullptr; }

// Returns handles rather than records, in ascending order, so a caller can destroy windows while
// walking the list.
std::vector<HWND> pm_client_windows() {
  std::lock_guard<std::mutex> guard(windows_mutex);
  std::vector<HWND> clients;
  for (const auto& [h, w] : windows) {
    if (!w->is_frame) clients.push_back(h);
  }
  return clients;
}

std::vector<HWND> pm_frame_windows() {
  std::lock_guard<std::mutex> guard(windows_mutex);
  std::vector<HWND> frames;
  for (const auto& [h, w] : windows) {
    if (w->is_frame) frames.push_back(h);
  }
  return frames;
}

// Existing clients keep working, since each record holds its own copy of the procedure. New
// windows need their class registered again.
void pm_forget_classes() { classes.clear(); }

// The client's rectangle relative to the frame's lower left corner; null outputs are skipped.
// Title and menu lie above the client, so they reduce its height but do not shift it. A 640 x 480
// frame with borders of 4, a title of 20 and a menu of 20 gives a client of 632 x 432 at (4, 4).
void pm_client_rect(const pm_window* frame, LONG* x, LONG* y, LONG* cx, LONG* cy) {
  LONG w = frame->cx - 2 * frame->border_cx;
  LONG h = frame->cy - 2 * frame->border_cy - frame->title_cy - frame->menu_cy;
  if (x) *x = frame->border_cx;
  if (y) *y = frame->border_cy;
  // A frame smaller than its decorations yields an empty client, not a negative size.
  if (cx) *cx = w > 0 ? w : 0;
  if (cy) *cy = h > 0 ? h : 0;
}

// Screen position of the window's lower left corner. A client's is worked out from its frame on
// each call, so moving a frame needs no update of the client. On false the outputs are untouched.
bool pm_window_origin(HWND hwnd, LONG* x, LONG* y) {
  if (hwnd == HWND_DESKTOP) {
    *x = *y = 0;
    return true;
  }
  const pm_window* w = pm_find_window(hwnd);
  if (!w) return false;
  if (w->is_frame) {
    *x = w->x;
    *y = w->y;
    return true;
  }
  const pm_window* frame = pm_find_window(w->frame);
  if (!frame) return false;
  LONG off_x, off_y;
  pm_client_rect(frame, &off_x, &off_y, nullptr, nullptr);
  *x = frame->x + off_x;
  *y = frame->y + off_y;
  return true;
}

// Yields no rectangle or one: the part of the window inside the screen. Other windows lying over
// it are not subtracted. A client has the visibility of its frame.
void pm_visible_rects(const pm_window* w, std::vector<RECTL>* out) {
  out->clear();
  const pm_window* frame = w->is_frame ? w : pm_find_window(w->frame);
  if (!frame || !frame->shown || !frame->on_screen) return;
  LONG ox, oy, cx, cy;
  if (!pm_window_origin(w->hwnd, &ox, &oy)) return;
  if (w->is_frame) {
    cx = w->cx;
    cy = w->cy;
  } else {
    pm_client_rect(frame, nullptr, nullptr, &cx, &cy);
  }
  // The window's rectangle within the screen, in window coordinates.
  int64_t left = ox < 0 ? 0 : ox, bottom = oy < 0 ? 0 : oy;
  // Widened before adding, so a far position plus a large size cannot overflow a 32-bit LONG.
  int64_t right = int64_t(ox) + cx, top = int64_t(oy) + cy;
  if (right > pm_screen_cx) right = pm_screen_cx;
  if (top > pm_screen_cy) top = pm_screen_cy;
  if (right <= left || top <= bottom) return;
  // Back to window coordinates: with ox = -50 and cx = 200, the screen span 0 to 150 becomes 50 to
  // 200.
  out->push_back(RECTL{LONG(left - ox), LONG(bottom - oy), LONG(right - ox), LONG(top - oy)});
}

// Passes the change on to a client that asked for it through WinSetVisibleRegionNotify. A null
// frame, or one without a client, is ignored.
void pm_frame_changed(pm_window* frame) {
  if (!frame || !frame->client) return;
  const pm_window* client = pm_find_window(frame->client);
  if (client && client->vrn_notify) pm_post_coalesced(client->hwnd, WM_VRNENABLED);
}

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG, ULONG) {
  if (!pszClassName || !pfnWndProc) return FALSE;
  // Registering a name again replaces the procedure for windows created later.
  classes[pszClassName] = pfnWndProc;
  return TRUE;
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE, ULONG idResources,
                        PHWND phwndClient) {
  // Cleared first, so each failure return below leaves the caller with NULLHANDLE.
  if (phwndClient) *phwndClient = NULLHANDLE;
  if (!pm_backend || hwndParent != HWND_DESKTOP) return NULLHANDLE;
  PFNWP proc = nullptr;
  // Without a class name the frame gets no client. An unknown class fails here, before any record
  // or handle exists.
  if (pszClientClass) {
    auto it = classes.find(pszClientClass);
    if (it == classes.end()) return NULLHANDLE;
    proc = it->second;
  }
  ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;

  auto frame = std::make_unique<pm_window>();
  frame->hwnd = pm_new_handle();
  frame->is_frame = true;
  frame->style = flStyle;
  frame->create_flags = flags;
  frame->title = pszTitle ? pszTitle : "";
  frame->shown = (flStyle & WS_VISIBLE) != 0;

  const pm_menu* menu = nullptr;
  const pm_icon* icon = nullptr;
  if (flags & FCF_MENU) menu = static_cast<const pm_menu*>(pm_find_resource(RT_MENU, idResources));
  if (flags & FCF_ICON)
    icon = static_cast<const pm_icon*>(pm_find_resource(RT_POINTER, idResources));
  if (flags & FCF_SIZEBORDER) {
    frame->border_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    frame->border_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  }
  if (flags & FCF_TITLEBAR) frame->title_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  // Depends on the menu found, not on the flag: a missing resource leaves the frame without a menu
  // bar's height.
  if (menu) frame->menu_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  // On a 1920 x 1080 screen this gives 960 x 540 at (480, 270).
  if (flags & FCF_SHELLPOSITION) {  // the shell's choice: half the screen, centred
    frame->cx = pm_screen_cx / 2;
    frame->cy = pm_screen_cy / 2;
    frame->x = (pm_screen_cx - frame->cx) / 2;
    frame->y = (pm_screen_cy - frame->cy) / 2;
  }

  std::unique_ptr<pm_window> client;
  if (proc) {
    client = std::make_unique<pm_window>();
    client->hwnd = pm_new_handle();
    client->frame = frame->hwnd;
    client->proc = proc;
    client->style = styleClient;
    frame->client = client->hwnd;
  }
  // Taken before the moves below, which leave the unique_ptr null; the table then owns the record.
  pm_window* frame_record = frame.get();
  HWND frame_hwnd = frame->hwnd, client_hwnd = frame->client;
  // Both records are in the table before the backend and the client procedure run, so lookups by
  // handle already succeed there.
  add_window(std::move(frame));
  if (client) add_window(std::move(client));

  if (pm_backend.load()->create_frame(frame_record, menu, icon) != 0) {
    // WM_CREATE has not been sent yet, so the records are dropped without a WM_DESTROY.
    if (client_hwnd) remove_window(client_hwnd);
    remove_window(frame_hwnd);
    return NULLHANDLE;
  }
  trace_printf("window created title='%s' x=%d y=%d cx=%d cy=%d\n", frame_record->title.c_str(),
               int(frame_record->x), int(frame_record->y), int(frame_record->cx),
               int(frame_record->cy));
  // Sent before the client handle is stored for the caller, so during WM_CREATE the caller's
  // variable still holds NULLHANDLE.
  if (client_hwnd) WinSendMsg(client_hwnd, WM_CREATE, 0, 0);
  if (client_hwnd) pm_close_new_client_if_asked(client_hwnd);
  if (phwndClient) *phwndClient = client_hwnd;
  return frame_hwnd;
}

// A client hears WM_DESTROY while its record still exists, then is unlinked and erased. A frame
// takes its client down first by a nested call, and its own record goes last because the backend
// still needs it.
BOOL WinDestroyWindow(HWND hwnd) {
  pm_window* w = pm_find_window(hwnd);
  if (!w) return FALSE;
  if (!w->is_frame) {
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    if (pm_window* frame = pm_find_window(w->frame)) frame->client = NULLHANDLE;
    remove_window(hwnd);
    return TRUE;
  }
  // Has to precede the client's destruction, which clears the handle the dump depends on.
  dump_client_area(w);
  if (w->client) WinDestroyWindow(w->client);
  pm_backend.load()->destroy_frame(w);
  remove_window(hwnd);
  return TRUE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  pm_window* frame = pm_find_window(hwnd);
  if (!frame) return FALSE;
  if (!frame->is_frame) return TRUE;  // a client follows its frame
  if (fl & SWP_MOVE) {
    frame->x = x;
    frame->y = y;
  }
  if (fl & SWP_SIZE) {
    frame->cx = cx > 0 ? cx : 0;
    frame->cy = cy > 0 ? cy : 0;
  }
  // With both flags given, SWP_HIDE wins because it is applied last.
  if (fl & SWP_SHOW) frame->shown = true;
  if (fl & SWP_HIDE) frame->shown = false;
  // The backend is called once the record holds the new values.
  pm_backend.load()->apply_frame_pos(frame, fl);
  LONG client_cx, client_cy;
  pm_client_rect(frame, nullptr, nullptr, &client_cx, &client_cy);
  trace_printf("window pos title='%s' x=%d y=%d cx=%d cy=%d client_cx=%d client_cy=%d\n",
               frame->title.c_str(), int(frame->x), int(frame->y), int(frame->cx), int(frame->cy),
               int(client_cx), int(client_cy));
  if (fl & SWP_HIDE) trace_printf("window hidden title='%s'\n", frame->title.c_str());
  return TRUE;
}

// A frame's position is relative to the screen, a client's to its frame. For an unknown handle the
// record is left zeroed apart from hwnd.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  *pswp = SWP{};
  pswp->hwnd = hwnd;
  if (hwnd == HWND_DESKTOP) {
    pswp->cx = pm_screen_cx;
    pswp->cy = pm_screen_cy;
    pswp->fl = SWP_SHOW;
    return TRUE;
  }
  const pm_window* w = pm_find_window(hwnd);
  if (!w) return FALSE;
  const pm_window* frame = w->is_frame ? w : pm_find_window(w->frame);
  if (!frame) return FALSE;
  if (w->is_frame) {
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
  } else {
    pm_client_rect(frame, &pswp->x, &pswp->y, &pswp->cx, &pswp->cy);
  }
  pswp->fl = frame->shown ? SWP_SHOW : SWP_HIDE;
  return TRUE;
}

// Shifts each point by the difference of the two origins: from a window at (104, 204) to the
// desktop, (10, 10) becomes (114, 214). Both origins are found before a point changes, so a
// failure leaves the array as it was.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  LONG fx, fy, tx, ty;
  if (cwpt < 0 || (cwpt > 0 && !prgptl)) return FALSE;
  if (!pm_window_origin(hwndFrom, &fx, &fy) || !pm_window_origin(hwndTo, &tx, &ty)) return FALSE;
  for (LONG i = 0; i < cwpt; ++i) {
    prgptl[i].x += fx - tx;
    prgptl[i].y += fy - ty;
  }
  return TRUE;
}

// Sets the flag that pm_frame_changed reads; nothing is posted from here.
BOOL WinSetVisibleRegionNotify(HWND hwnd, BOOL fEnable) {
  pm_window* w = pm_find_window(hwnd);
  if (!w) return FALSE;
  w->vrn_notify = fEnable != FALSE;
  return TRUE;
}
