// SIGINT, SIGTERM and SIGHUP close the windows as the user would: the handler only writes
// a byte to a pipe (async-signal-safe, never blocking); a watcher thread reads it and asks
// PM to close every client window, now or, before there is one, once it exists. SIGPIPE is
// ignored: a closed pipe or socket is an error of the write, not a reason to die.
//
// The executable catches the signals from its first moment (pm_signals_catch, run before
// main), so that a signal that comes while the movie is still being opened is a close too;
// the watcher starts with WinInitialize, which fails when it cannot start: a player that
// ignored the closing signals could not be closed but by SIGKILL. A close asked before
// WinInitialize waits for it at most half a second: an opening that takes longer (a walk
// through gigabytes of a file's tail) is cut short then, and the process ends with status 0.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/thread_registry.h"
#include "common/thread_start.h"
#include "pm/pm_core.h"

namespace {

constexpr int CLOSING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t write_fd = -1;
bool caught = false;
struct sigaction previous[NSIG];
constexpr size_t WATCHER_STACK_BYTES = 256 * 1024;  // a read and a few posts
pthread_t watcher{};
bool watching = false;

volatile sig_atomic_t session_started = 0;  // WinInitialize has been reached
volatile sig_atomic_t deadline_armed = 0;
constexpr long CLOSE_WAIT_NS = 500L * 1000 * 1000;
timer_t close_deadline{};  // raises SIGALRM
volatile sig_atomic_t have_deadline = 0;

void on_close_deadline(int) {
  if (!session_started) _exit(0);
}

constexpr char SIGNAL_BYTE = 's';
constexpr char STOP_BYTE = 'q';

void on_signal(int) {
  int saved = errno;
  if (!session_started && !deadline_armed && have_deadline) {
    deadline_armed = 1;
    itimerspec once = {};
    once.it_value.tv_nsec = CLOSE_WAIT_NS;
    timer_settime(close_deadline, 0, &once, nullptr);
  }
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
  struct sigaction deadline = {};
  deadline.sa_handler = on_close_deadline;
  sigemptyset(&deadline.sa_mask);
  sigaction(SIGALRM, &deadline, &previous[SIGALRM]);
  sigevent to_alarm = {};
  to_alarm.sigev_notify = SIGEV_SIGNAL;
  to_alarm.sigev_signo = SIGALRM;
  have_deadline = timer_create(CLOCK_MONOTONIC, &to_alarm, &close_deadline) == 0 ? 1 : 0;
}

bool pm_signals_start() {
  pm_signals_catch();
  session_started = 1;
  if (deadline_armed) {  // the close now goes to the windows
    itimerspec off = {};
    timer_settime(close_deadline, 0, &off, nullptr);
  }
  if (!caught || watching) return true;
  watching = thread_start(watch, WATCHER_STACK_BYTES, &watcher);
  return watching;
}

void pm_signals_stop() {
  if (!caught) return;
  for (int sig : CLOSING_SIGNALS) sigaction(sig, &previous[sig], nullptr);
  sigaction(SIGPIPE, &previous[SIGPIPE], nullptr);
  sigaction(SIGALRM, &previous[SIGALRM], nullptr);
  write_fd = -1;
  if (watching) {
    ssize_t ignored = write(pipe_fds[1], &STOP_BYTE, 1);
    (void)ignored;
    pthread_join(watcher, nullptr);
    watching = false;
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
  caught = false;
}
