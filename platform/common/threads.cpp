/*
 * Keeps one atomic count of running threads and held work; whoever brings it to zero calls the
 * listener.
 */
#include "common/threads.h"

#include <atomic>

namespace {
std::atomic<int> running{0};
std::atomic<threads_all_ended_listener> listener{nullptr};
}  // namespace

void threads_started() { ++running; }

void threads_ended() {
  if (--running == 0) {
    if (threads_all_ended_listener l = listener.load()) l();
  }
}

bool threads_hold() {
  int n = running.load();
  // A failed exchange reloads n, so a count that has dropped to 0 meanwhile is not raised.
  while (n > 0)
    if (running.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void threads_release() { threads_ended(); }

void threads_set_all_ended_listener(threads_all_ended_listener l) { listener = l; }
int threads_running() { return running.load(); }
