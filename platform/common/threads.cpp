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

void threads_set_all_ended_listener(threads_all_ended_listener l) { listener = l; }
int threads_running() { return running.load(); }
