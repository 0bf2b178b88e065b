// Test support for code that calls DIVE: make chosen calls fail, count calls, and see how
// many image buffers an instance holds. Only the library moravel_dive_faults (the same DIVE
// with these hooks compiled in) provides them; link it instead of moravel_dive in a test.
// Any thread; the hooks have their own lock.
#pragma once

#include "os2/dive.h"

enum dive_op {
  DIVE_OP_QUERY_CAPS,
  DIVE_OP_OPEN,
  DIVE_OP_CLOSE,
  DIVE_OP_SETUP_BLITTER,
  DIVE_OP_ALLOC_IMAGE_BUFFER,
  DIVE_OP_FREE_IMAGE_BUFFER,
  DIVE_OP_BEGIN_ACCESS,
  DIVE_OP_END_ACCESS,
  DIVE_OP_BLIT_IMAGE,
  DIVE_OP_SET_DESTINATION_PALETTE,
  DIVE_OP_COUNT
};

// After `skip` more calls of op have run normally, the next one returns `code` at once and
// does nothing else (no buffer is allocated, nothing is drawn). One pending fault per op;
// a new one replaces it.
void dive_fault_inject(dive_op op, ULONG code, int skip = 0);
// Forgets pending faults and sets every call count to 0.
void dive_faults_reset();
// Calls of op since the last reset, failed ones included.
int dive_fault_calls(dive_op op);
// Image buffers the instance holds now; -1 for an unknown or closed instance.
int dive_image_buffer_count(HDIVE instance);
