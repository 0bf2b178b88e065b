// Bookkeeping of the threads started through DosCreateThread, so that a backend can act
// when all of them have ended (the headless backend closes its window then).
#pragma once

void threads_started();  // called by DosCreateThread before the thread runs
void threads_ended();    // called by the thread's wrapper as it returns

// Called on the ending thread when the count of running threads drops to 0.
typedef void (*threads_all_ended_listener)();
void threads_set_all_ended_listener(threads_all_ended_listener listener);
int threads_running();

// Work that a running thread hands to a helper (a blit drawn after its call returned)
// counts as a running thread until it is released, so the listener fires only once that
// work is done too. threads_hold is false, and counts nothing, when no thread is running.
bool threads_hold();
void threads_release();  // after a successful threads_hold
