// DOSCALLS: the control-program services the player uses (threads, sleep, beep).
// Any thread may call them; each returns 0 on success.
//
// - DosCreateThread starts pfn(param) at once on a new detached thread with a stack of at
//   least 8 MiB, whatever cbStack asks (the requested sizes are far too small for this C
//   library and the codecs). The thread is counted by threads_started()/threads_ended()
//   (platform/common/include/common/threads.h) around the call of pfn. *ptid (if not
//   NULL) receives a thread number, 2 and up. flags are accepted and ignored (every
//   thread starts ready).
// - DosSleep(0) yields the processor; DosSleep(n) sleeps n milliseconds.
// - DosBeep plays a sine tone of hz for ms milliseconds on the default sound output
//   (PulseAudio simple API, loaded at run time) and returns when it has played. Without a
//   sound server or library it returns at once; it waits at most ms + 300 ms in any case
//   (a server that does not answer cannot hang it) and always returns 0. With
//   MORAVEL_TRACE every call traces "beep hz=%u ms=%u\n".
#pragma once

#include "os2/os2def.h"

typedef ULONG TID;
typedef TID* PTID;
typedef void (*PFNTHREAD)(ULONG param);

constexpr ULONG CREATE_READY = 0;
constexpr ULONG STACK_SPARSE = 2;

// Results other than 0. Prefixed so that they never clash with the Win32 layer's names.
constexpr APIRET DOSERR_NOT_ENOUGH_MEMORY = 8;   // the thread could not be created
constexpr APIRET DOSERR_INVALID_PARAMETER = 87;  // no thread function

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flags, ULONG cbStack);
APIRET DosSleep(ULONG msec);
APIRET DosBeep(ULONG hz, ULONG ms);
