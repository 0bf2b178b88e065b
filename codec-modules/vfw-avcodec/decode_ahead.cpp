/*
 * One long-lived thread runs the same job again and again, steered by two flags under a mutex. A
 * post sets busy and wakes the loop, which runs the job with the mutex released and then clears
 * busy, and that ends the wait. Passing through the mutex also makes the caller's earlier writes
 * visible to the job, and the job's results visible to the caller.
 */
#include "decode_ahead.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct decode_ahead {
  void (*job)(void*) = nullptr;
  void* arg = nullptr;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;  // a job was handed over, or the thread is to stop
  std::condition_variable done;  // the job has run
  bool busy = false;
  bool stop = false;
};

namespace {

void decode_ahead_loop(decode_ahead& a) {
  std::unique_lock<std::mutex> hold(a.lock);
  for (;;) {
    a.wake.wait(hold, [&] { return a.busy || a.stop; });
    if (!a.busy) return;
    hold.unlock();
    a.job(a.arg);
    hold.lock();
    a.busy = false;
    a.done.notify_one();
  }
}

}  // namespace

decode_ahead_ptr decode_ahead_start(void (*job)(void* arg), void* arg) {
  // Held by a plain unique_ptr until the thread runs, since decode_ahead_stopper would join a
  // thread that never started.
  std::unique_ptr<decode_ahead> a(new (std::nothrow) decode_ahead);
  if (!a) return nullptr;
  a->job = job;
  a->arg = arg;
  try {
    a->thread = std::thread(decode_ahead_loop, std::ref(*a));
  } catch (const std::system_error&) {
    return nullptr;
  }
  return decode_ahead_ptr(a.release());
}

void decode_ahead_post(decode_ahead& a) {
  {
    std::lock_guard<std::mutex> hold(a.lock);
    a.busy = true;
  }
  a.wake.notify_one();
}

void decode_ahead_wait(decode_ahead& a) {
  std::unique_lock<std::mutex> hold(a.lock);
  a.done.wait(hold, [&] { return !a.busy; });
}

void decode_ahead_stopper::operator()(decode_ahead* a) const {
  {
    std::lock_guard<std::mutex> hold(a->lock);
    a->stop = true;  // a job on the thread runs to its end first
  }
  a->wake.notify_one();
  a->thread.join();
  delete a;
}
