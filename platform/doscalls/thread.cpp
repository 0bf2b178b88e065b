// DosCreateThread and DosSleep over POSIX threads.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <ctime>

#include "common/thread_registry.h"
#include "common/threads.h"
#include "os2/doscalls.h"

namespace {

// Requested stacks are far too small for the C library and the codecs; this is the floor.
constexpr size_t MIN_STACK_BYTES = size_t(8) << 20;

std::atomic<TID> next_tid{2};  // thread 1 is the main thread

struct thread_start {
  PFNTHREAD fn;
  ULONG param;
};

void* run_thread(void* arg) {
  thread_registry_add_self();
  thread_start start = *static_cast<thread_start*>(arg);
  delete static_cast<thread_start*>(arg);
  start.fn(start.param);
  thread_registry_remove_self();
  threads_ended();
  return nullptr;
}

}  // namespace

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG /*flags*/, ULONG cbStack) {
  if (!pfn) return DOSERR_INVALID_PARAMETER;
  size_t stack = cbStack > MIN_STACK_BYTES ? cbStack : MIN_STACK_BYTES;
  // Rounds up to a multiple of 64 KiB, since pthread_attr_setstacksize may reject unaligned sizes:
  // 0x800001 becomes 0x810000.
  stack = (stack + 0xFFFF) & ~size_t(0xFFFF);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return DOSERR_NOT_ENOUGH_MEMORY;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_attr_setstacksize(&attr, stack);
  // On the heap because this call may return before the new thread reads it; run_thread frees it,
  // or the failure path below does.
  auto* start = new thread_start{pfn, param};
  // Counted before the thread exists, so that its own threads_ended() cannot come first; a failed
  // creation takes the count back.
  threads_started();
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run_thread, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    threads_ended();
    return DOSERR_NOT_ENOUGH_MEMORY;
  }
  // A null ptid uses up no ID.
  if (ptid) *ptid = next_tid++;
  return 0;
}

APIRET DosSleep(ULONG msec) {
  if (msec == 0) {
    sched_yield();
    return 0;
  }
  timespec left{time_t(msec / 1000), long(msec % 1000) * 1000000L};
  // An interrupted nanosleep stores the time remaining in left, so the loop sleeps only the rest.
  while (nanosleep(&left, &left) != 0) {}
  return 0;
}
