// Fault and exit() handling around calls into a loaded module; the watchdog that ends a
// call that does not return is watchdog.cpp's. See the header, which lists what the handler
// calls. It reads only values written before the call it guards and binds no function at
// that moment (the executable is linked with -z now).
#include "win32/module_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/stderr_line.h"
#include "common/thread_registry.h"
#include "watchdog.h"

namespace {

constexpr int GUARDED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t ALT_STACK_BYTES = 64 * 1024;  // room for the handler after a stack overflow

char who_text[256];
// who_text escaped as every stderr line is (an escape takes at most 4 bytes per byte), and
// the reason descriptor, both found at prepare: the handler can do neither.
char who_shown[4 * sizeof who_text];
int reason_fd = -1;
struct sigaction previous[NSIG];
std::atomic<const char*> guarded_step{nullptr};
std::atomic<pid_t> guarded_thread{0};
std::atomic<const char*> last_step{nullptr};  // the step last entered since prepare
bool prepared = false;
std::atomic<void (*)(const char*, size_t)> report_line{nullptr};
int guarded_calls = 0;  // since prepare; the first is the module's load

pid_t this_thread() { return pid_t(syscall(SYS_gettid)); }

size_t text_length(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "SIGABRT";
  }
}

// The step of the guarded call when the current thread's fault or exit() is the module's,
// else null.
const char* module_step() {
  const char* step = guarded_step.load(std::memory_order_acquire);
  if (!step) return nullptr;
  pid_t tid = this_thread();
  return tid == guarded_thread.load(std::memory_order_relaxed) || tid != getpid() ? step : nullptr;
}

// Between calls, the step last entered when the current thread is one the module started
// (neither the main thread nor one the player's layers registered), else null. Unknown when
// the registry overflowed: the fault is then handed back.
const char* module_thread_step() {
  const char* step = last_step.load(std::memory_order_acquire);
  if (!step || this_thread() == getpid() || !thread_registry_complete() ||
      thread_registry_knows_self())
    return nullptr;
  return step;
}

void put(int fd, const char* text) {
  size_t left = text_length(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// Appends `text` to the line being built in `line` (of `size` bytes, `*used` taken), cut
// where it runs out of room; by hand, since nothing here may need the C library.
void append(char* line, size_t size, size_t* used, const char* text) {
  while (*text && *used + 1 < size) line[(*used)++] = *text++;
  line[*used] = '\0';
}

// "<who><what><step><tail>" into `line`, cut where it runs out of room.
size_t build_line(char* line, size_t size, const char* who, const char* what, const char* step,
                  const char* tail) {
  size_t used = 0;
  line[0] = '\0';
  for (const char* part : {who, what, step, tail}) append(line, size, &used, part);
  return used;
}

// The line goes to the report (the log) with the name's bytes as they are, and escaped to
// standard error after "moravel: " and to the reason descriptor alone: the one line a run
// that ends with status 1 leaves there. Steps and the other parts are the host's own plain
// text. Each line is built whole first and written with one write, so that a line the
// playback thread logs meanwhile cannot land inside it.
[[noreturn]] void report_and_end(const char* what, const char* step, const char* tail) {
  constexpr char PREFIX[] = "moravel: ";
  constexpr size_t PREFIX_BYTES = sizeof PREFIX - 1;
  char logged[sizeof who_text + 256];
  size_t logged_bytes = build_line(logged, sizeof logged, who_text, what, step, tail);
  char shown[PREFIX_BYTES + sizeof who_shown + 256];
  for (size_t i = 0; i < PREFIX_BYTES; ++i) shown[i] = PREFIX[i];
  build_line(shown + PREFIX_BYTES, sizeof shown - PREFIX_BYTES, who_shown, what, step, tail);
  if (auto* report = report_line.load(std::memory_order_acquire)) report(logged, logged_bytes);
  put(2, shown);
  if (reason_fd >= 0) put(reason_fd, shown + PREFIX_BYTES);
  // The system call itself, not _exit(): a sanitizer's _exit wrapper run inside a fault
  // handler may return to the faulting thread instead of ending every thread.
  syscall(SYS_exit_group, 1);
  __builtin_unreachable();
}

void on_fault(int sig, siginfo_t* info, void*) {
  const char* step = module_step();
  if (!step) step = module_thread_step();
  if (step) {
    // " (SIGxxx)\n" built by hand: nothing here may need the C library.
    char tail[16] = " (";
    size_t n = 2;
    for (const char* c = signal_name(sig); *c && n < sizeof tail - 3; ++c) tail[n++] = *c;
    tail[n++] = ')';
    tail[n++] = '\n';
    tail[n] = '\0';
    report_and_end(" crashed in ", step, tail);
  }
  // Not the module's: hand the signal back. A fault the processor raised happens again
  // when the handler returns; a sent signal (abort's) is raised again.
  int saved = errno;
  sigaction(sig, &previous[sig], nullptr);
  if (info->si_code <= 0) raise(sig);
  errno = saved;
}

[[noreturn]] void report_hang(const char* step) {
  report_and_end(" does not answer in ", step, "\n");
}

void on_exit_in_module() {
  if (const char* step = module_step()) report_and_end(" called exit() in ", step, "\n");
}

// The calling thread gets a stack of its own for the handler, unless it has one already.
void give_thread_an_alt_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t fresh{};
  fresh.ss_sp = std::malloc(ALT_STACK_BYTES);  // kept for the thread's life
  if (!fresh.ss_sp) return;
  fresh.ss_size = ALT_STACK_BYTES;
  sigaltstack(&fresh, nullptr);
}

void copy_text(char* to, size_t size, const char* from) {
  std::strncpy(to, from ? from : "", size - 1);
  to[size - 1] = '\0';
}

}  // namespace

void module_guard_report_to(void (*write_line)(const char* line, size_t n)) {
  report_line.store(write_line, std::memory_order_release);
}

bool module_guard_prepare(const char* who) {
  copy_text(who_text, sizeof who_text, who);
  copy_text(who_shown, sizeof who_shown, stderr_escaped(who_text).c_str());
  reason_fd = stderr_reason_fd();
  give_thread_an_alt_stack();
  guarded_calls = 0;
  last_step.store(nullptr, std::memory_order_release);
  if (!watchdog_start(report_hang)) return false;
  if (prepared) return true;
  prepared = true;
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : GUARDED_SIGNALS) sigaction(sig, &sa, &previous[sig]);
  std::atexit(on_exit_in_module);
  return true;
}

void module_guard_enter(const char* step, uint64_t work) {
  // exit() runs the handlers registered last first: register once more after the load, so
  // that the module's own exit handlers (registered while it loaded) do not run first.
  if (++guarded_calls == 2) std::atexit(on_exit_in_module);
  thread_local pid_t caller = this_thread();
  guarded_thread.store(caller, std::memory_order_relaxed);
  last_step.store(step, std::memory_order_release);
  guarded_step.store(step);
  watchdog_call_entered(step, work);
}

void module_guard_leave() {
  guarded_step.store(nullptr, std::memory_order_release);
  watchdog_call_left();
}

void module_guard_forget() { last_step.store(nullptr, std::memory_order_release); }

void* module_guard_buffer(size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - 2 * page) return nullptr;
  const size_t pages = (size + page - 1) / page * page;
  void* area =
      mmap(nullptr, pages + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(area);
  if (mprotect(base + pages, page, PROT_NONE) != 0) {
    munmap(area, pages + page);
    return nullptr;
  }
  return base + (pages - size);
}
