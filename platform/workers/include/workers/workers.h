// A small pool of worker threads for splitting one picture's rows across cores: DIVE's row
// loops and the codec module's colour conversion each have one (this library is linked into
// both, with hidden symbols, so they never share it). Started on first use with one thread
// per spare CPU the process may use (cpus.h), up to three (none with one or two CPUs); the
// threads then wait for work for the life of the process.
#pragma once

// Does band `band` of `bands` of a job; ctx is the caller's.
typedef void (*band_fn)(void* ctx, int band, int bands);

// Runs fn for bands 0 .. bands-1, on the pool and on the calling thread, each band once,
// and returns once every band is done. Bands are handed out one at a time, so a thread that
// starts late holds up only the band it takes. Runs them all on the calling thread when the
// pool has no threads or is busy with another caller's job. Nothing is allocated per call.
void workers_run(int bands, band_fn fn, void* ctx);

// Threads besides the caller that take part in a job (0: the caller does it all).
int workers_threads();

// Runs `hook` first on each pool thread (to register it with the owner's bookkeeping);
// takes effect only when called before the pool's first use (any call above).
void workers_set_thread_start(void (*hook)());

// Bands worth cutting a job into: two per thread taking part, so that a late one costs less.
int workers_bands();
