// measure_child SECONDS REPORT PROGRAM ARGS...: runs PROGRAM as its own child, kills it when
// it outlives SECONDS, and writes one line to REPORT:
//   status=N signal=N timed_out=0|1 peak_rss_kb=N elapsed_ms=N
// status is the exit status (-1 when a signal ended it). The peak resident size comes from
// wait4, so it is the program's own: this process is small, and a child forked from it
// starts small (a child forked straight from a large test process would inherit its size).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
pid_t child = 0;
volatile sig_atomic_t timed_out = 0;
void on_alarm(int) {
  timed_out = 1;
  if (child > 0) kill(child, SIGKILL);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure_child SECONDS REPORT PROGRAM ARGS...\n");
    return 2;
  }
  unsigned seconds = unsigned(std::atoi(argv[1]));
  auto start = std::chrono::steady_clock::now();
  child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execv(argv[3], argv + 3);
    std::perror("measure_child: exec");
    _exit(127);
  }
  std::signal(SIGALRM, on_alarm);
  alarm(seconds);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {}
  alarm(0);
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start).count());
  FILE* report = std::fopen(argv[2], "w");
  if (!report) return 2;
  std::fprintf(report, "status=%d signal=%d timed_out=%d peak_rss_kb=%ld elapsed_ms=%ld\n",
               WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, int(timed_out), usage.ru_maxrss, ms);
  return std::fclose(report) == 0 ? 0 : 2;
}
