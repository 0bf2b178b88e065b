// SIGINT, SIGTERM and SIGHUP close the windows as the user would: the handler only writes
// a byte to a pipe (async-signal-safe, never blocking); a watcher thread reads it and asks
// PM to close every client window, now or, before there is one, once it exists. SIGPIPE is
// ignored: a closed pipe or socket is an error of the write, not a reason to die.
//
// The executable catches the signals from its first moment (pm_signals_catch, run before
// main), so that a signal that comes while the movie is still being opened is a close too;
// the watcher starts with WinInitialize.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/thread_registry.h"
#include "pm/pm_core.h"

namespace {

constexpr int CLOSING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t write_fd = -1;
bool caught = false;
struct sigaction previous[NSIG];
// Held by pointer: a process that ends without WinTerminate must not destroy a running
// thread object (that would abort the process at exit).
std::thread* watcher = nullptr;

constexpr char SIGNAL_BYTE = 's';
constexpr char STOP_BYTE = 'q';

void on_signal(int) {
  int saved = errno;
  if (write_fd >= 0) {
    ssize_t ignored = write(write_fd, &SIGNAL_BYTE, 1);  // a full pipe already holds a close
    (void)ignored;
  }
  errno = saved;
}

void watch() {
  thread_registry_add_self();
  for (;;) {
    char c;
    ssize_t n = read(pipe_fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == STOP_BYTE) break;
    pm_close_requested();
  }
  thread_registry_remove_self();
}

}  // namespace

void pm_signals_catch() {
  if (caught || pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  caught = true;
  fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  write_fd = pipe_fds[1];
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : CLOSING_SIGNALS) sigaction(sig, &sa, &previous[sig]);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous[SIGPIPE]);
}

void pm_signals_start() {
  pm_signals_catch();
  if (!caught || watcher) return;
  watcher = new std::thread(watch);
}

void pm_signals_stop() {
  if (!caught) return;
  for (int sig : CLOSING_SIGNALS) sigaction(sig, &previous[sig], nullptr);
  sigaction(SIGPIPE, &previous[SIGPIPE], nullptr);
  write_fd = -1;
  if (watcher) {
    ssize_t ignored = write(pipe_fds[1], &STOP_BYTE, 1);
    (void)ignored;
    watcher->join();
    delete watcher;
    watcher = nullptr;
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
  caught = false;
}
