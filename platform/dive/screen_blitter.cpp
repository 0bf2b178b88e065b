/*
 * Passes one job at a time to a thread: start stores the job and sets busy_, run executes it and
 * clears busy_. Both changes, and stop_, are made under lock_ and signalled through changed_.
 */
#include "screen_blitter.h"

#include "common/thread_registry.h"
#include "common/thread_start.h"

screen_blitter::~screen_blitter() {
  {
    std::unique_lock<std::mutex> l(lock_);
    changed_.wait(l, [&] { return !busy_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (started_) pthread_join(thread_, nullptr);
}

bool screen_blitter::start(job_fn fn, void* ctx) {
  std::unique_lock<std::mutex> l(lock_);
  changed_.wait(l, [&] { return !busy_; });
  if (!started_) {
    // A failed start leaves started_ false, so the next job tries again.
    started_ = thread_start([this] { run(); }, THREAD_STACK_BYTES, &thread_);
    if (!started_) return false;
  }
  fn_ = fn;
  ctx_ = ctx;
  busy_ = true;
  changed_.notify_all();
  return true;
}

void screen_blitter::wait() {
  std::unique_lock<std::mutex> l(lock_);
  changed_.wait(l, [&] { return !busy_; });
}

bool screen_blitter::busy() {
  std::lock_guard<std::mutex> guard(lock_);
  return busy_;
}

void screen_blitter::run() {
  thread_registry_add_self();
  std::unique_lock<std::mutex> l(lock_);
  for (;;) {
    changed_.wait(l, [&] { return busy_ || stop_; });
    if (busy_) {
      // The job runs unlocked, so busy() can answer meanwhile; fn_ and ctx_ stay put because start
      // waits for busy_ to clear.
      l.unlock();
      fn_(ctx_);
      l.lock();
      busy_ = false;
      changed_.notify_all();
    } else {
      l.unlock();
      thread_registry_remove_self();
      return;
    }
  }
}
