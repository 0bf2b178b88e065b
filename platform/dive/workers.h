// A small pool of worker threads for the row loops of big blits. Internal to the DIVE
// library. Started on first use, with one thread per spare core up to three (none on a
// machine of one or two cores); the threads then wait for work for the life of the process.
#pragma once

#include <cstdint>

// Work on rows [begin, end) of a job; ctx is the caller's.
typedef void (*band_fn)(void* ctx, int64_t begin, int64_t end);

// Runs fn over rows [0, rows) split into bands, on the pool and on the calling thread, and
// returns once every band is done. Runs it all on the calling thread when the pool has no
// threads or is busy with another caller's job. Nothing is allocated per call.
void workers_run(int64_t rows, band_fn fn, void* ctx);

// Threads besides the caller that take part in a job (0: the caller does it all).
int workers_threads();
