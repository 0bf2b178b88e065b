// A fixed table of lock-free slots: no allocation and no lock, so the signal handler can
// read it at any moment, including while another thread is adding or removing itself.
#include "common/thread_registry.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int SLOTS = 64;  // the player runs about ten threads of its own at a time

std::atomic<pid_t> slots[SLOTS];
std::atomic<bool> overflowed{false};

pid_t this_thread() { return pid_t(syscall(SYS_gettid)); }

}  // namespace

void thread_registry_add_self() {
  pid_t tid = this_thread();
  for (auto& slot : slots) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, tid)) return;
  }
  overflowed.store(true);
}

void thread_registry_remove_self() {
  pid_t tid = this_thread();
  for (auto& slot : slots) {
    pid_t mine = tid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

bool thread_registry_knows_self() {
  pid_t tid = this_thread();
  for (auto& slot : slots)
    if (slot.load() == tid) return true;
  return false;
}

bool thread_registry_complete() { return !overflowed.load(); }
