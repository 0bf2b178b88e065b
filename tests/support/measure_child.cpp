// measure_child SECONDS REPORT [-s SIG:MS] PROGRAM ARGS...: runs PROGRAM as its own child,
// kills it when it outlives SECONDS, and writes one line to REPORT:
//   status=N signal=N timed_out=0|1 peak_rss_kb=N elapsed_ms=N sent_at_ms=N log_bytes=N
// status is the exit status (-1 when a signal ended it). With -s, signal SIG is sent to the
// child once it has a handler for it (or ignores it) and at least MS ms have passed since
// the start; sent_at_ms says when (-1: never), log_bytes how big ./tenvok.log was just
// before (-1: there was none). The peak resident size comes from
// wait4, so it is the program's own: this process is small, and a child forked from it
// starts small (a child forked straight from a large test process would inherit its size).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {
pid_t child = 0;
volatile sig_atomic_t timed_out = 0;
void on_alarm(int) {
  timed_out = 1;
  if (child > 0) kill(child, SIGKILL);
}

using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point start) {
  return long(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

// True when the process catches or ignores sig (its SigCgt or SigIgn mask has the bit).
bool handles_signal(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  unsigned long long masks = 0;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
      masks |= std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return (masks >> (sig - 1)) & 1;
}

std::atomic<long> sent_at_ms{-1};
long log_bytes = -1;

void send_signal(int sig, long at_ms, clock_type::time_point start) {
  while (kill(child, 0) == 0) {
    if (ms_since(start) >= at_ms && handles_signal(child, sig)) {
      struct stat st {};
      log_bytes = stat("tenvok.log", &st) == 0 ? long(st.st_size) : -1;
      kill(child, sig);
      sent_at_ms = ms_since(start);
      return;
    }
    usleep(200);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 3, sig = 0;
  long at_ms = 0;
  if (argc > 4 && std::strcmp(argv[3], "-s") == 0) {
    std::sscanf(argv[4], "%d:%ld", &sig, &at_ms);
    first = 5;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: measure_child SECONDS REPORT [-s SIG:MS] PROGRAM ARGS...\n");
    return 2;
  }
  unsigned seconds = unsigned(std::atoi(argv[1]));
  auto start = clock_type::now();
  child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execv(argv[first], argv + first);
    std::perror("measure_child: exec");
    _exit(127);
  }
  std::thread sender;
  if (sig > 0) sender = std::thread(send_signal, sig, at_ms, start);
  std::signal(SIGALRM, on_alarm);
  alarm(seconds);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {}
  alarm(0);
  long ms = ms_since(start);
  if (sender.joinable()) sender.join();
  FILE* report = std::fopen(argv[2], "w");
  if (!report) return 2;
  std::fprintf(report,
               "status=%d signal=%d timed_out=%d peak_rss_kb=%ld elapsed_ms=%ld sent_at_ms=%ld "
               "log_bytes=%ld\n",
               WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               WIFSIGNALED(status) ? WTERMSIG(status) : 0, int(timed_out), usage.ru_maxrss, ms,
               sent_at_ms.load(), log_bytes);
  return std::fclose(report) == 0 ? 0 : 2;
}
