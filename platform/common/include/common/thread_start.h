// Starting the platform layers' threads. Every thread gets a stack of a size stated here,
// so that the process's stack limit (ulimit -s), from which the C library takes its default,
// never starves one; and a thread that cannot be made is a result, not an exception, so
// that each caller decides how to do without it. Header only: the worker pool, which is
// also linked into the codec module, uses it without the rest of this library.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <utility>

// The stack of the platform's threads: what the C library and a codec may need. It is
// address space only until used.
constexpr size_t THREAD_STACK_BYTES = size_t(8) << 20;

// Starts fn() on a new thread with a stack of stack_bytes (raised to the system's least).
// Detached, unless `joinable` is given: it then receives the thread, for pthread_join.
// False, with nothing started, when the thread cannot be made.
template <class Fn>
bool thread_start(Fn fn, size_t stack_bytes, pthread_t* joinable = nullptr) {
  struct trampoline {
    static void* run(void* arg) {
      std::unique_ptr<Fn> held(static_cast<Fn*>(arg));
      (*held)();
      return nullptr;
    }
  };
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (stack_bytes < size_t(PTHREAD_STACK_MIN)) stack_bytes = size_t(PTHREAD_STACK_MIN);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0 && !joinable) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* held = new Fn(std::move(fn));
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &trampoline::run, held);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete held;
    return false;
  }
  if (joinable) *joinable = thread;
  return true;
}

// For the executable, before any thread exists: threads that code besides the platform's
// starts without a stack size of its own (the sound library's, a codec's) get
// THREAD_STACK_BYTES too instead of the stack limit. False when the C library refuses.
inline bool thread_set_default_stack() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, THREAD_STACK_BYTES) == 0 &&
            pthread_setattr_default_np(&attr) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}
