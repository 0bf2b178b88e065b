// Anchor block, message queue, system values and the close-at-end rule.
#include <cstdlib>
#include <cstring>

#include "common/threads.h"
#include "pm/pm_core.h"
#include "pm/pm_internal.h"

std::atomic<const pm_backend_ops*> pm_backend{nullptr};
LONG pm_screen_cx = 0, pm_screen_cy = 0;

namespace {

constexpr HAB the_anchor_block = 0x0A0B;
constexpr HMQ the_queue = 0x0A0C;
std::atomic<bool> close_asked{false};  // a signal asked for a close in this PM session

bool close_at_end_asked() {
  const char* env = std::getenv("MORAVEL_CLOSE_AT_END");
  return env && std::strcmp(env, "1") == 0;
}

}  // namespace

void pm_post_close_to_clients() {
  for (HWND client : pm_client_windows()) pm_post(client, WM_CLOSE, 0, 0);
}

// The flag is set before the clients are listed, so a client registered too late for the list can
// still find the flag in pm_close_new_client_if_asked.
void pm_close_requested() {
  close_asked = true;
  pm_post_close_to_clients();
}

void pm_close_new_client_if_asked(HWND client) {
  if (close_asked) pm_post(client, WM_CLOSE, 0, 0);
}

HAB WinInitialize(ULONG) {
  // A repeated call returns the same anchor block and opens nothing again.
  if (pm_backend) return the_anchor_block;
  if (!pm_signals_start()) return NULLHANDLE;
  const pm_backend_ops* backend = pm_choose_backend();
  backend->open(&pm_screen_cx, &pm_screen_cy);
  // Published only after open has returned, so a post from another thread never wakes a backend
  // that is still opening.
  pm_backend = backend;
  if (backend->close_at_end || close_at_end_asked()) {
    threads_set_all_ended_listener(pm_post_close_to_clients);
  }
  return the_anchor_block;
}

// The order matters: the sources of close requests are detached before the flag is cleared, and
// windows are destroyed while the backend is still set, since close expects every frame to be
// gone. The queue is emptied last, which also drops messages posted during the teardown.
BOOL WinTerminate(HAB hab) {
  if (hab != the_anchor_block || !pm_backend) return FALSE;
  threads_set_all_ended_listener(nullptr);
  pm_signals_stop();
  close_asked = false;
  for (HWND frame : pm_frame_windows()) WinDestroyWindow(frame);
  // Picks up the clients still listed after their frames were destroyed.
  for (HWND client : pm_client_windows()) WinDestroyWindow(client);
  if (pm_backend.load()->close) pm_backend.load()->close();
  pm_backend = nullptr;
  pm_forget_classes();
  pm_regions_reset();
  pm_queue_reset();
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  return hab == the_anchor_block && pm_backend ? the_queue : NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ hmq) { return hmq == the_queue ? TRUE : FALSE; }

LONG WinQuerySysValue(HWND, LONG iSysValue) {
  if (!pm_backend) return 0;
  switch (iSysValue) {
    case SV_CXSCREEN: return pm_screen_cx;
    case SV_CYSCREEN: return pm_screen_cy;
    default: return pm_backend.load()->sys_value(iSysValue);
  }
}
