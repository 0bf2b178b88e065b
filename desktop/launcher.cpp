// moravel-launch: how the desktop starts the player (the desktop entry's Exec).
//   moravel-launch [FILE.avi | file://URI]
// Without a file it asks for one in a file chooser (cancelling ends with status 0). It runs
// the moravel beside it on the file, paced at the movie's rate (--pace), in a folder of its
// own under the state folder, so that every run keeps a log of its own (run_logs.h) and
// tenvok.log never lands in the home folder. The player's stderr is the launcher's. When the
// player fails and no terminal is attached (a file manager, a menu), a dialog shows the
// reason the player wrote to MORAVEL_REASON_FD and names the run's log; with a terminal,
// the log's name is said on stderr. The status is the player's. Closing signals (TERM, HUP,
// INT) are passed on to the player while it runs; with the dialog up they end the launcher.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/stderr_line.h"
#include "launcher_dialogs.h"
#include "run_logs.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t REASON_LIMIT = 64 * 1024;  // one line is expected; more is not kept

// The running player, for the signal handler: a pidfd, so that a signal never reaches
// another process that has taken the player's id once it has been reaped. It stays open
// until the launcher ends (a handler on any thread may still be using it). Without pidfds
// the id, cleared before the player is reaped.
volatile sig_atomic_t player_pidfd = -1;
volatile sig_atomic_t player_pid = 0;

void pass_on(int sig) {
  int saved = errno;
  if (player_pidfd >= 0)
    syscall(SYS_pidfd_send_signal, int(player_pidfd), sig, nullptr, 0);
  else if (player_pid > 0)
    kill(pid_t(player_pid), sig);
  errno = saved;
}

constexpr int CLOSING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t closing_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : CLOSING_SIGNALS) sigaddset(&set, sig);
  return set;
}

void handle_closing_signals(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int sig : CLOSING_SIGNALS) sigaction(sig, &sa, nullptr);
}

// The file to play as a local path: file:// URIs converted, relative names made absolute
// (before the launcher leaves its starting folder). Other URIs go to the player as given.
std::string file_argument(const char* argument) {
  if (g_str_has_prefix(argument, "file:")) {
    if (gchar* path = g_filename_from_uri(argument, nullptr, nullptr)) {
      std::string local = path;
      g_free(path);
      return local;
    }
  }
  if (gchar* scheme = g_uri_parse_scheme(argument)) {
    g_free(scheme);
    return argument;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(argument, ec);
  return ec ? std::string(argument) : absolute.string();
}

std::string player_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("moravel") : (self.parent_path() / "moravel").string();
}

struct player_end {
  int status = 0;  // a wait status
  std::string reason;
};

// Has the player ended? Looked at without reaping it, so that its id stays its own.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

// Reads the player's reason (from REASON_FD, -1 for none) until the player has ended, then
// reaps it. A process it started may hold the pipe open for longer, so the end of the pipe
// is not waited for.
player_end follow(pid_t pid, int reason_fd) {
  player_end end;
  char buffer[4096];
  bool ended = false;
  while (reason_fd >= 0) {
    if (!ended) ended = has_ended(pid);
    pollfd p{reason_fd, POLLIN, 0};
    int ready = poll(&p, 1, ended ? 0 : 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ended) break;
      continue;
    }
    ssize_t n = read(reason_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (end.reason.size() < REASON_LIMIT) end.reason.append(buffer, size_t(n));
  }
  if (reason_fd >= 0) close(reason_fd);
  while (!end.reason.empty() && end.reason.back() == '\n') end.reason.pop_back();
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  player_pid = 0;  // from here on the id may be another process's
  while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {}
  return end;
}

// Starts the player on FILE. With HEAR, its reason comes through *REASON_FD (-1 when no
// pipe could be made).
pid_t start_player(const std::string& player, std::string file, bool hear, int* reason_fd) {
  // Paced: the desktop's user wants to watch the movie. "--" lets any name be the file.
  char* player_argv[] = {const_cast<char*>("moravel"), const_cast<char*>("--pace"),
                         const_cast<char*>("--"), file.empty() ? nullptr : file.data(), nullptr};
  int pipe_fds[2] = {-1, -1};
  if (hear && pipe2(pipe_fds, O_CLOEXEC) == 0)
    setenv("MORAVEL_REASON_FD", std::to_string(pipe_fds[1]).c_str(), 1);
  else
    pipe_fds[0] = pipe_fds[1] = -1;
  // Escaped here as every "moravel: " line is: the child may only make async-signal-safe
  // calls, so it writes this, the error's text and the line end with bare writes.
  std::string cannot_start = "moravel: cannot start " + stderr_escaped(player) + " (";
  // Signals wait until the handler knows the player; the player starts with none blocked.
  sigset_t closing = closing_signals(), before;
  sigprocmask(SIG_BLOCK, &closing, &before);
  handle_closing_signals(pass_on);
  pid_t pid = fork();
  if (pid == 0) {
    if (pipe_fds[1] >= 0) fcntl(pipe_fds[1], F_SETFD, 0);  // the player's, across exec
    sigprocmask(SIG_SETMASK, &before, nullptr);
    execv(player.c_str(), player_argv);
    const char* why = strerrordesc_np(errno);  // async-signal-safe, as the child must be
    (void)!write(STDERR_FILENO, cannot_start.data(), cannot_start.size());
    (void)!write(STDERR_FILENO, why, std::strlen(why));
    (void)!write(STDERR_FILENO, ")\n", 2);
    _exit(1);
  }
  if (pipe_fds[1] >= 0) {
    close(pipe_fds[1]);
    unsetenv("MORAVEL_REASON_FD");  // the player's alone, not a viewer's the launcher starts
  }
  *reason_fd = pipe_fds[0];
  if (pid > 0) {
    player_pid = pid;
    player_pidfd = int(syscall(SYS_pidfd_open, pid, 0));  // -1 on kernels without pidfds
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return pid;
}

std::string reason_for_dialog(const player_end& end, int sig) {
  if (sig)
    return "The player stopped on signal " + std::to_string(sig) + " (" + strsignal(sig) + ").";
  return end.reason.empty() ? "The player ended with an error and gave no reason." : end.reason;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? file_argument(argv[1]) : "";
  if (file.empty() && dialogs_open()) {
    std::optional<std::string> chosen = dialogs_choose_movie();
    if (!chosen) return 0;
    file = *chosen;
  }
  std::string player = player_path();
  run_log run = run_log_start();
  bool terminal = isatty(STDERR_FILENO);

  int reason_fd = -1;
  pid_t pid = start_player(player, file, !terminal, &reason_fd);
  if (pid < 0) {
    std::string reason = std::string("cannot start the player: ") + std::strerror(errno);
    run_log_finish(run);
    if (!terminal) dialogs_show_failure(file, reason, "");
    return 1;
  }
  player_end end = follow(pid, reason_fd);
  std::string log = run_log_finish(run);

  // From here on a closing signal ends the launcher, with its dialog up too.
  handle_closing_signals(SIG_DFL);
  int sig = WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0;
  bool failed = WIFEXITED(end.status) ? WEXITSTATUS(end.status) == 1
                                      : sig != SIGTERM && sig != SIGHUP && sig != SIGINT;
  if (failed && terminal && !log.empty())
    std::fprintf(stderr, "moravel-launch: the log of this run is %s\n", log.c_str());
  if (failed && !terminal) dialogs_show_failure(file, reason_for_dialog(end, sig), log);
  return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 128 + sig;
}
