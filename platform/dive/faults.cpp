/*
 * Counts the calls of each DIVE operation and makes a chosen one fail. An injected fault waits in
 * its operation's slot until the hook has let skip calls pass, then fires once. One mutex guards
 * slots and counters; the buffer count takes the instance's own lock instead.
 */
#include <mutex>

#include "fault_hook.h"
#include "instance.h"

namespace {

struct pending_fault {
  bool armed = false;
  int skip = 0;
  ULONG code = 0;
};

std::mutex faults_lock;
pending_fault faults[DIVE_OP_COUNT];
int calls[DIVE_OP_COUNT];

}  // namespace

ULONG dive_fault_take(dive_op op) {
  std::lock_guard<std::mutex> guard(faults_lock);
  ++calls[op];
  pending_fault& f = faults[op];
  if (!f.armed) return 0;
  // With skip 2, two calls pass and the third returns the code.
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  f.armed = false;
  return f.code;
}

void dive_fault_inject(dive_op op, ULONG code, int skip) {
  std::lock_guard<std::mutex> guard(faults_lock);
  faults[op] = {true, skip, code};
}

void dive_faults_reset() {
  std::lock_guard<std::mutex> guard(faults_lock);
  for (int i = 0; i < DIVE_OP_COUNT; ++i) {
    faults[i] = {};
    calls[i] = 0;
  }
}

int dive_fault_calls(dive_op op) {
  std::lock_guard<std::mutex> guard(faults_lock);
  return calls[op];
}

int dive_image_buffer_count(HDIVE instance) {
  std::shared_ptr<dive_instance> in = instance_find(instance);
  if (!in) return -1;
  std::lock_guard<std::mutex> guard(in->lock);
  return in->open ? int(in->buffers.size()) : -1;
}
