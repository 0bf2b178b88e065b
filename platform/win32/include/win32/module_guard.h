// Guarding calls into a loaded module. A codec module is foreign code fed with untrusted
// data; when it crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or calls exit() during a
// guarded call, the process ends with status 1 after one line to the report (the log):
//   "<who> crashed in <step> (SIGSEGV)\n"   or   "<who> called exit() in <step>\n"
// and the same line after "moravel: " on standard error and alone on the reason descriptor
// (MORAVEL_REASON_FD), both escaped as common/stderr_line.h says.
//
// The fault handler does only what a signal handler may. On text prepared beforehand it
// calls exactly: syscall(SYS_gettid) and getpid (whose fault it is), thread_registry_complete
// and thread_registry_knows_self (common/thread_registry.h, async-signal-safe), the report
// function given to module_guard_report_to (which must be async-signal-safe: the player's
// writes the line with one write through the log's own descriptor), write (the line, once,
// to standard error, and once to the reason descriptor, which module_guard_prepare looked
// up and checked, as it escaped the name) and syscall(SYS_exit_group, 1), which ends every
// thread at once. A fault that is not the module's is handed back with sigaction and, for
// a sent signal, raise; errno is kept.
//
// A guarded call that the watchdog gives up on (platform/win32/watchdog.h says when) ends
// the process the same way, from the watchdog's thread and without waiting for the module,
// after the line
//   "<who> does not answer in <step>\n"
//
// A fault is the module's when it happens on the thread inside the guarded call, or on any
// thread but the main one while a call is guarded (a module's own worker threads), or,
// once a call was entered, on a thread that neither is the main one nor was registered by
// the player's layers (common/thread_registry.h): a thread the module started, faulting
// between calls; the line then names the step last entered. Every other fault is handed
// back to the handler that was there before (the default action, or a sanitizer's report),
// so the player's own faults stay visible.
//
// module_guard_prepare once, on the thread that will call the module, before it is loaded
// (its constructor runs inside the load); then module_guard_enter / module_guard_leave
// around each call. Only one thread guards calls at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the name used in the line; installs the handlers and starts the watchdog. False
// when the watchdog's thread cannot be started: no call may then be made, as nothing would
// end one that hangs.
bool module_guard_prepare(const char* who);

// Where the line goes besides standard error: `write_line` gets it (n bytes, ending in
// '\n') on the reporting thread, from a signal handler too, just before the process ends.
// It must be async-signal-safe and return soon, and should let no line of another thread
// land after this one; null for none.
void module_guard_report_to(void (*write_line)(const char* line, size_t n));
// `step` names the call ("LoadLibrary", "DRV_OPEN", ...) and must live as long as the
// process; `work` is the size of what the call works on, the pixels of its picture plus,
// for a frame, the bytes of its packet (0 for a call without a picture), which bounds the
// processor time the watchdog lets it take.
void module_guard_enter(const char* step, uint64_t work);
void module_guard_leave();
// After a load that failed: no code of the module runs, so no thread is blamed between calls.
void module_guard_forget();

// Zero-filled memory of `size` bytes for a module to write into, placed so that the first
// byte past it lies in a page that faults when touched (a module that writes past the end
// ends with the crash line instead of corrupting what follows). Null when it cannot be
// had. Never freed. Any thread.
void* module_guard_buffer(size_t size);
