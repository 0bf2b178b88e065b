// moravel-launch: how the desktop starts the player (the desktop entry's Exec).
//   moravel-launch [FILE.avi]
// Runs the moravel beside it with FILE in the per-user log folder, $XDG_STATE_HOME/moravel
// (default ~/.local/state/moravel), so that tenvok.log never lands in the home folder.
// With a terminal on stderr the player simply takes the launcher's place. Without one (a
// file manager, a menu) the launcher waits for it and, when it fails, shows its stderr line
// in a GTK message dialog; the player's stderr is passed on as well. The status is the
// player's. Closing signals (TERM, HUP, INT) are passed on to the player.
//
// With MORAVEL_TRACE set, a dialog shown is traced there as one line, as the platform traces
// what a user sees.
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t player_pid = 0;

void pass_on(int sig) {
  if (player_pid > 0) kill(pid_t(player_pid), sig);
}

// $XDG_STATE_HOME/moravel, or ~/.local/state/moravel; "" when neither is known.
std::string log_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/moravel";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/moravel";
  return "";
}

// Makes the folder (its missing parents private to the user, as the XDG base folders are)
// and goes there. On failure the player runs in the current folder and says itself that it
// cannot write its log, if it cannot.
void enter_log_folder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  mode_t old_mask = umask(077);
  fs::create_directories(folder, ec);
  umask(old_mask);
  if (chdir(folder.c_str()) != 0)
    std::fprintf(stderr, "moravel-launch: cannot use the log folder %s (%s)\n", folder.c_str(),
                 std::strerror(errno));
}

std::string player_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("moravel") : (self.parent_path() / "moravel").string();
}

// The player's own "moravel: " lines, without the prefix; else all it said.
std::string reason_of(const std::string& said) {
  std::string reasons;
  size_t start = 0;
  while (start < said.size()) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(start, end - start);
    if (line.rfind("moravel: ", 0) == 0) {
      if (!reasons.empty()) reasons += '\n';
      reasons.append(line, 9);
    }
    start = end + 1;
  }
  if (!reasons.empty()) return reasons;
  return said.empty() ? "The player ended with an error and gave no reason." : said;
}

void trace_dialog(const std::string& heading, const std::string& text) {
  const char* path = std::getenv("MORAVEL_TRACE");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::string flat = text;
    for (char& c : flat)
      if (c == '\n') c = ' ';
    std::fprintf(f, "dialog heading='%s' text='%s'\n", heading.c_str(), flat.c_str());
    std::fclose(f);
  }
}

void show_failure(const std::string& file, const std::string& reason) {
  if (!gtk_init_check(nullptr, nullptr)) return;  // no display: stderr was all there is
  std::string heading = file.empty()
                            ? "Moravel could not start"
                            : "Moravel could not play " + fs::path(file).filename().string();
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Moravel");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  trace_dialog(heading, reason);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  if (argc > 1) {
    std::error_code ec;
    fs::path absolute = fs::absolute(argv[1], ec);  // before leaving the starting folder
    file = ec ? std::string(argv[1]) : absolute.string();
  }
  std::string player = player_path();
  enter_log_folder(log_folder());
  char* player_argv[] = {const_cast<char*>("moravel"), file.empty() ? nullptr : file.data(),
                         nullptr};

  if (isatty(STDERR_FILENO)) {
    execv(player.c_str(), player_argv);
    std::fprintf(stderr, "moravel-launch: cannot start %s (%s)\n", player.c_str(),
                 std::strerror(errno));
    return 1;
  }

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    execv(player.c_str(), player_argv);  // no way to hear it: let it run on its own
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(player.c_str(), player_argv);
    std::fprintf(stderr, "moravel: cannot start %s (%s)\n", player.c_str(), std::strerror(errno));
    _exit(1);
  }
  close(pipe_fds[1]);
  if (pid < 0) {
    show_failure(file, std::string("cannot start the player: ") + std::strerror(errno));
    return 1;
  }
  player_pid = pid;

  // Reads the player's stderr until it has ended: a process it started may hold the pipe
  // open for longer, so the end of the pipe is not waited for.
  std::string said;
  char buffer[4096];
  int status = 0;
  bool ended = false, open = true;
  while (open) {
    if (!ended) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      ended = done == pid || (done < 0 && errno != EINTR);
    }
    pollfd p{pipe_fds[0], POLLIN, 0};
    int ready = poll(&p, 1, ended ? 0 : 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ended) break;
      continue;
    }
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
      break;
    }
    said.append(buffer, size_t(n));
    if (write(STDERR_FILENO, buffer, size_t(n)) < 0) {
      // no stderr to pass it on to: the dialog still shows it
    }
  }
  close(pipe_fds[0]);
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 1) show_failure(file, reason_of(said));
    return WEXITSTATUS(status);
  }
  int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (sig != SIGTERM && sig != SIGHUP && sig != SIGINT)
    show_failure(
        file, "The player stopped on signal " + std::to_string(sig) + " (" + strsignal(sig) + ").");
  return 128 + sig;
}
