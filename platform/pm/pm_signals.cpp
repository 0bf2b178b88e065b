// SIGINT and SIGTERM close the windows as the user would: the handler only writes a byte
// to a pipe (async-signal-safe); a watcher thread reads it and posts WM_CLOSE to every
// client window.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "pm/pm_core.h"

namespace {

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t write_fd = -1;
struct sigaction previous_int, previous_term;
// Held by pointer: a process that ends without WinTerminate must not destroy a running
// thread object (that would abort the process at exit).
std::thread* watcher = nullptr;

constexpr char SIGNAL_BYTE = 's';
constexpr char STOP_BYTE = 'q';

void on_signal(int) {
  int saved = errno;
  if (write_fd >= 0) {
    ssize_t ignored = write(write_fd, &SIGNAL_BYTE, 1);
    (void)ignored;
  }
  errno = saved;
}

void watch() {
  for (;;) {
    char c;
    ssize_t n = read(pipe_fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == STOP_BYTE) return;
    pm_post_close_to_clients();
  }
}

}  // namespace

void pm_signals_start() {
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  write_fd = pipe_fds[1];
  watcher = new std::thread(watch);
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &previous_int);
  sigaction(SIGTERM, &sa, &previous_term);
}

void pm_signals_stop() {
  if (pipe_fds[0] < 0) return;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  ssize_t ignored = write(pipe_fds[1], &STOP_BYTE, 1);
  (void)ignored;
  watcher->join();
  delete watcher;
  watcher = nullptr;
  write_fd = -1;
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}
