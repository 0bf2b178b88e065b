// LD_PRELOAD shim: close() of a descriptor that is not open ends the process at once with
// SIGABRT, after one line and a backtrace of the closing thread on standard error. Such a
// close is the trace of a descriptor closed twice: had its number been reused in between,
// the second close would have cut another part's file, socket or pipe.
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int close(int fd) {
  if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
    char line[96];
    int n = snprintf(line, sizeof line, "bad_close: close(%d) of a descriptor that is not open\n", fd);
    if (n > 0) (void)!write(2, line, (size_t)n);
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
    abort();
  }
  return (int)syscall(SYS_close, fd);
}
