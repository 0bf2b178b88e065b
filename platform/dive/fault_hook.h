// The check at the top of every DIVE operation: 0, or the code of an injected fault. Only
// the moravel_dive_faults build has faults; in moravel_dive the check compiles to nothing.
#pragma once

#include "dive/dive_faults.h"

#ifdef MORAVEL_DIVE_FAULTS
ULONG dive_fault_take(dive_op op);
#else
inline ULONG dive_fault_take(dive_op) { return 0; }
#endif
