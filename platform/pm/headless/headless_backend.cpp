// The headless backend: no window system. The screen is MORAVEL_SCREEN (WxH, default
// 1024x768), every shown client lies fully visible within it, nothing is displayed, and
// windows are closed as if by the user once every DosCreateThread thread has ended.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/screen.h"
#include "common/settings.h"
#include "pm/pm_core.h"

namespace {

std::mutex wake_mutex;
std::condition_variable& wake_cv = *new std::condition_variable;  // never destroyed (exit())
bool woken = false;

void headless_open(LONG* width, LONG* height) {
  *width = 1024;
  *height = 768;
  int32_t w = 0, h = 0;
  if (settings_parse_screen_size(std::getenv("MORAVEL_SCREEN"), &w, &h)) {
    *width = w;
    *height = h;
  }
  screen_set_size(*width, *height);
}

// Frame metrics of a classic PM desktop, so that start-up's size arithmetic is exercised.
LONG headless_sys_value(LONG id) {
  switch (id) {
    case SV_CXSIZEBORDER: return 4;
    case SV_CYSIZEBORDER: return 4;
    case SV_CYTITLEBAR: return 20;
    case SV_CYMENU: return 20;
    default: return 0;
  }
}

int headless_create_frame(pm_window*, const pm_menu*, const pm_icon*) { return 0; }
void headless_destroy_frame(pm_window*) {}
void headless_apply_frame_pos(pm_window* frame, ULONG) { pm_frame_changed(frame); }

void headless_wait() {
  std::unique_lock<std::mutex> lock(wake_mutex);
  wake_cv.wait(lock, [] { return woken; });
  woken = false;
}

void headless_wake() {
  {
    std::lock_guard<std::mutex> guard(wake_mutex);
    woken = true;
  }
  wake_cv.notify_one();
}

const pm_backend_ops ops = {
    .open = headless_open,
    .close = nullptr,
    .sys_value = headless_sys_value,
    .create_frame = headless_create_frame,
    .destroy_frame = headless_destroy_frame,
    .apply_frame_pos = headless_apply_frame_pos,
    .wait = headless_wait,
    .wake = headless_wake,
    .close_at_end = true,
};

}  // namespace

const pm_backend_ops* pm_headless_backend() { return &ops; }
