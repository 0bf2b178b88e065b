// The decode-ahead thread: a thread of its own that runs one job at a time, each handed over
// by the caller, so that the job runs while the caller does other work. A codec instance
// whose decoder has no frame threads decodes each packet there while the caller converts
// the picture of the packet before it.
//
// While a job is on the thread (from decode_ahead_post until decode_ahead_wait returns), the
// thread alone uses what the job touches; the caller waits before it touches any of it. One
// caller thread per decode_ahead.
#pragma once

#include <memory>

struct decode_ahead;

// Lets a job handed over run to its end, then stops and joins the thread.
struct decode_ahead_stopper {
  void operator()(decode_ahead* a) const;
};
using decode_ahead_ptr = std::unique_ptr<decode_ahead, decode_ahead_stopper>;

// Starts the thread that runs job(arg) once for each decode_ahead_post; null when memory or
// a thread cannot be had (the caller then runs the job itself).
decode_ahead_ptr decode_ahead_start(void (*job)(void* arg), void* arg);

// Hands the job over; the thread must be idle (no post since the last wait).
void decode_ahead_post(decode_ahead& a);

// Returns once the job handed over last, if any, has run.
void decode_ahead_wait(decode_ahead& a);
