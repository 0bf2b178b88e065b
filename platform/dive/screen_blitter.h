// One helper thread per DIVE instance that draws blits to the screen after their call has
// returned, so that the caller decodes its next frame meanwhile. Internal to the DIVE
// library. One job at a time: start waits for the job before it. The thread starts with the
// first job and ends with the instance. It never takes the instance's lock, so a call that
// holds that lock may wait for it.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>

class screen_blitter {
 public:
  typedef void (*job_fn)(void* ctx);
  screen_blitter() = default;
  screen_blitter(const screen_blitter&) = delete;
  screen_blitter& operator=(const screen_blitter&) = delete;
  ~screen_blitter();  // waits for the job in flight, then ends the thread

  // Runs fn(ctx) on the thread; false (nothing started) when the thread cannot be made.
  bool start(job_fn fn, void* ctx);
  void wait();  // until no job is in flight
  bool busy();

 private:
  void run();
  std::mutex lock_;
  std::condition_variable changed_;
  job_fn fn_ = nullptr;
  void* ctx_ = nullptr;
  bool busy_ = false;
  bool stop_ = false;
  bool started_ = false;
  pthread_t thread_{};
};
