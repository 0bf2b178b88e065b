#include "run_logs.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t LOGS_KEPT = 20;
constexpr const char* LOG_NAME = "tenvok.log";  // what the player writes in its folder
constexpr const char* RUNNING = ".running";

// $XDG_STATE_HOME/moravel, or ~/.local/state/moravel; "" when neither is known.
std::string state_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/moravel";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/moravel";
  return "";
}

std::string logs_of(const run_log& run) { return run.state + "/logs"; }

std::string start_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// A run's name is its stamp and its launcher's id, a suffix added only when an earlier
// launcher with the same id started in the same second.
bool make_run_folder(run_log* run) {
  std::string base = start_stamp() + "-" + std::to_string(getpid());
  for (int n = 0; n < 100; ++n) {
    std::string name = n == 0 ? base : base + "-" + std::to_string(n);
    std::string path = logs_of(*run) + "/" + name;
    if (access((path + ".log").c_str(), F_OK) == 0) continue;
    if (mkdir((path + RUNNING).c_str(), 0700) == 0) {
      run->name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// The log of a finished run, moved from its run folder to NAME.log; the folder removed.
bool settle(const std::string& logs, const std::string& name) {
  std::string folder = logs + "/" + name + RUNNING;
  bool moved = rename((folder + "/" + LOG_NAME).c_str(), (logs + "/" + name + ".log").c_str()) == 0;
  rmdir(folder.c_str());
  return moved;
}

// The launcher's id in a run's name (STAMP-PID or STAMP-PID-N), 0 if there is none.
pid_t launcher_of(const std::string& name) {
  if (name.size() < 17 || name[8] != '-' || name[15] != '-') return 0;
  return pid_t(std::strtol(name.c_str() + 16, nullptr, 10));
}

// Run folders whose launcher is gone (killed before it could move the log).
void settle_abandoned(const run_log& run) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(logs_of(run), ec)) {
    std::string file = entry.path().filename().string();
    if (file.size() <= std::strlen(RUNNING) || !file.ends_with(RUNNING)) continue;
    std::string name = file.substr(0, file.size() - std::strlen(RUNNING));
    pid_t launcher = launcher_of(name);
    if (name == run.name || launcher <= 0) continue;
    if (kill(launcher, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours
    settle(logs_of(run), name);
  }
}

// Keeps the newest LOGS_KEPT run logs: their names sort by start time.
void keep_newest(const run_log& run) {
  std::vector<std::string> logs;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(logs_of(run), ec)) {
    std::string file = entry.path().filename().string();
    if (file.ends_with(".log") && launcher_of(file.substr(0, file.size() - 4)) > 0 &&
        entry.is_regular_file(ec))
      logs.push_back(file);
  }
  if (logs.size() <= LOGS_KEPT) return;
  std::sort(logs.begin(), logs.end());
  for (size_t i = 0; i + LOGS_KEPT < logs.size(); ++i)
    unlink((logs_of(run) + "/" + logs[i]).c_str());
}

// tenvok.log in the state folder points at the log, replaced in one step.
void link_newest(const run_log& run) {
  std::string link = run.state + "/" + LOG_NAME;
  std::string fresh = link + "." + run.name;
  unlink(fresh.c_str());
  if (symlink(("logs/" + run.name + ".log").c_str(), fresh.c_str()) != 0) return;
  if (rename(fresh.c_str(), link.c_str()) != 0) unlink(fresh.c_str());
}

}  // namespace

run_log run_log_start() {
  run_log run{state_folder(), ""};
  if (run.state.empty()) return run;
  std::error_code ec;
  mode_t old_mask = umask(077);
  fs::create_directories(logs_of(run), ec);
  umask(old_mask);
  if (!ec && make_run_folder(&run) && chdir((logs_of(run) + "/" + run.name + RUNNING).c_str()) == 0)
    return run;
  std::fprintf(stderr, "moravel-launch: cannot use the log folder %s (%s)\n", logs_of(run).c_str(),
               ec ? ec.message().c_str() : std::strerror(errno));
  if (!run.name.empty()) rmdir((logs_of(run) + "/" + run.name + RUNNING).c_str());
  return run_log{};
}

std::string run_log_running_path(const run_log& run) {
  if (run.state.empty()) return "";
  return logs_of(run) + "/" + run.name + RUNNING + "/" + LOG_NAME;
}

std::string run_log_finish(const run_log& run) {
  if (run.state.empty()) return "";
  if (chdir(run.state.c_str()) != 0) {
    // the run folder stays current; its removal below still succeeds
  }
  bool moved = settle(logs_of(run), run.name);
  settle_abandoned(run);
  if (!moved) return "";
  link_newest(run);
  keep_newest(run);
  return logs_of(run) + "/" + run.name + ".log";
}
