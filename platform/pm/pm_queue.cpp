// The message queue: one per process, posted to from any thread, read by the PM thread.
#include <chrono>
#include <deque>
#include <mutex>

#include "common/trace.h"
#include "pm/pm_core.h"
#include "pm/pm_internal.h"

namespace {

// Guards queue. It is released before the backend's wake or wait runs, since a reader sleeping
// with it held would block every poster.
std::mutex queue_mutex;
// Never destroyed, like every object below that two threads share: a thread may still use
// it while another ends the process with exit().
std::deque<QMSG>& queue = *new std::deque<QMSG>;
const auto epoch = std::chrono::steady_clock::now();

ULONG now_ms() {
  return ULONG(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - epoch)
                   .count());
}

void wake_reader() {
  // One load of the atomic, so the test and the call use the same pointer even if another thread
  // clears it in between.
  if (const pm_backend_ops* b = pm_backend) b->wake();
}

bool matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
  // WM_QUIT passes every filter, so a filtered loop can still end.
  if (m.msg == WM_QUIT) return true;
  if (filter && m.hwnd != filter) {
    // A filter that names a frame also takes the messages of its client.
    const pm_window* w = pm_find_window(m.hwnd);
    if (!w || w->frame != filter) return false;
  }
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  // With first 0x7E and last 0x23, WM_VRNENABLED (0x7F) and WM_PAINT (0x23) match, but WM_CHAR
  // (0x7A) does not.
  return m.msg >= first || m.msg <= last;  // PM's wrapped range
}

// The frame's own procedure: notifications, commands, keys and closing go to its client.
MRESULT frame_proc(const pm_window* frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CHAR:
    case WM_VRNENABLED:
    case WM_VRNDISABLED:
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_REALIZEPALETTE:
      if (frame->client) return WinSendMsg(frame->client, msg, mp1, mp2);
      break;
  }
  return WinDefWindowProc(frame->hwnd, msg, mp1, mp2);
}

}  // namespace

bool pm_post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (hwnd != NULLHANDLE && !pm_window_exists(hwnd)) return false;
  {
    std::lock_guard<std::mutex> guard(queue_mutex);
    queue.push_back(QMSG{hwnd, msg, mp1, mp2, now_ms(), POINTL{0, 0}, 0});
  }
  wake_reader();
  return true;
}

void pm_post_coalesced(HWND hwnd, ULONG msg) {
  {
    std::lock_guard<std::mutex> guard(queue_mutex);
    // The search and the push share one lock, so two threads cannot both add the message. On a
    // duplicate no wake is needed: the post that queued it does that.
    for (const QMSG& m : queue) {
      if (m.hwnd == hwnd && m.msg == msg) return;
    }
    queue.push_back(QMSG{hwnd, msg, 0, 0, now_ms(), POINTL{0, 0}, 0});
  }
  wake_reader();
}

void pm_queue_reset() {
  std::lock_guard<std::mutex> guard(queue_mutex);
  queue.clear();
}

void pm_queue_remove_window(HWND hwnd) {
  std::lock_guard<std::mutex> guard(queue_mutex);
  // WM_QUIT stays because WinDefWindowProc addresses it to the closing window; losing it here
  // would leave the message loop waiting.
  std::erase_if(queue, [hwnd](const QMSG& m) { return m.hwnd == hwnd && m.msg != WM_QUIT; });
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pm_post(hwnd, msg, mp1, mp2) ? TRUE : FALSE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
  if (!pqmsg) return FALSE;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(queue_mutex);
      // Takes the oldest match; messages passed over keep their place for a later call.
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (matches(*it, hwndFilter, msgFilterFirst, msgFilterLast)) {
          *pqmsg = *it;
          queue.erase(it);
          return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
        }
      }
    }
    const pm_backend_ops* b = pm_backend;
    if (!b) {  // no PM: nothing can ever arrive
      *pqmsg = QMSG{};
      pqmsg->msg = WM_QUIT;
      return FALSE;
    }
    // A post that lands between the unlock and this call is not lost, as an earlier wake makes
    // wait return at once. Waking does not promise a match, so the queue is searched again.
    b->wait();
  }
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg) return 0;
  return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const pm_window* w = pm_find_window(hwnd);
  if (!w) return 0;
  if (w->is_frame) return frame_proc(w, msg, mp1, mp2);
  trace_printf("dispatch hwnd=0x%lx msg=0x%04lx mp1=0x%lx mp2=0x%lx\n",
               static_cast<unsigned long>(hwnd), static_cast<unsigned long>(msg),
               static_cast<unsigned long>(mp1), static_cast<unsigned long>(mp2));
  return w->proc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  // The quit is queued, not immediate: messages already ahead of it are still delivered first.
  if (msg == WM_CLOSE) pm_post(hwnd, WM_QUIT, 0, 0);
  return 0;
}
