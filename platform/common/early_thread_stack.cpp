// Linked into the executable only: sets the default stack of new threads before main runs
// (see common/thread_start.h).
#include "common/thread_start.h"

namespace {

[[maybe_unused]] const bool defaults_set = thread_set_default_stack();

}  // namespace
