#include "player_run.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "files.h"

namespace {

// Makes `path` read-only for this process and its children only: a private mount namespace
// in which the folder is bind-mounted read-only onto itself. False when that is refused.
bool make_read_only(const std::string& path) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Puts a tmpfs filled to its last byte over `path`, for this process and its children only.
bool make_full(const std::string& path) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  static const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {}
  return close(fd) == 0;
}

}  // namespace

environment player_environment() {
  return {{"MORAVEL_DISPLAY", "headless"},
          {"MORAVEL_CODEC_PATH", MORAVEL_CODECS},
          {"PULSE_SERVER", "unix:/nonexistent"},
          {"ASAN_OPTIONS", "detect_leaks=0:exitcode=86"},
          {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=86"}};
}

environment player_environment(const environment& extra) {
  environment env = player_environment();
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

player_run run_player(const std::string& dir, const std::vector<std::string>& args,
                      const run_options& options) {
  const std::string report = dir + "/run-report.txt";
  const std::string err = dir + "/run-stderr.txt";
  const std::string out = dir + "/run-stdout.txt";
  const std::string reason = dir + "/run-reason.txt";
  const std::string trace = dir + "/trace.txt";
  const std::string dump = dir + "/dump.ppm";
  const std::string cwd = options.cwd.empty() ? dir : dir + "/" + options.cwd;
  std::remove(report.c_str());
  std::remove(trace.c_str());
  std::remove(dump.c_str());
  std::vector<std::string> argv = {MEASURE_CHILD, std::to_string(options.timeout_s * time_scale()),
                                   report};
  if (options.signal) {
    argv.push_back("-s");
    argv.push_back(std::to_string(options.signal) + ":" + std::to_string(options.signal_at_ms));
  }
  argv.push_back(MORAVEL);
  argv.insert(argv.end(), args.begin(), args.end());

  // Everything the child needs is made here: between fork and exec a multithreaded test
  // (one that watches the player from a thread) may only make system calls, since another
  // thread may have held the allocator's lock at the fork.
  environment env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  environment extra = {{"MORAVEL_TRACE", trace}, {"MORAVEL_SCREEN_DUMP", dump}};
  if (options.reason_fd) extra.emplace_back("MORAVEL_REASON_FD", "3");
  extra.insert(extra.end(), options.env.begin(), options.env.end());
  for (const auto& setting : extra) {
    std::erase_if(env, [&](const auto& entry) { return entry.first == setting.first; });
    if (!setting.second.empty()) env.push_back(setting);
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> raw_env;
  for (std::string& e : env_text) raw_env.push_back(e.data());
  raw_env.push_back(nullptr);
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    if (options.read_only_cwd && !make_read_only(cwd)) {
      std::perror("run_player: cannot make the folder read-only");
      _exit(125);
    }
    if (options.full_cwd && !make_full(cwd)) {
      std::perror("run_player: cannot fill the folder");
      _exit(125);
    }
    if (options.uid && (setgroups(0, nullptr) != 0 || setgid(gid_t(options.uid)) != 0 ||
                        setuid(options.uid) != 0)) {
      std::perror("run_player: cannot become the user");
      _exit(125);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // Fails harmlessly without the power to change the bounding set: not root anyway.
    if (options.without_file_override) {
      prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int reason_fd = open(reason.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || null_fd < 0 || out_fd < 0 || reason_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(fd, 2);
    if (options.reason_fd) dup2(reason_fd, 3);
    // Under limits the player starts with standard input, output and error only, whatever
    // the test process holds open, so that a file descriptor limit counts the player's own.
    if (!options.limits.empty()) close_range(3, ~0U, 0);
    for (const auto& [resource, value] : options.limits) {
      rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(125);
    }
    execve(raw[0], raw.data(), raw_env.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  player_run run;
  std::istringstream line(read_file(report));
  std::string field;
  while (line >> field) {
    auto eq = field.find('=');
    if (eq == std::string::npos) continue;
    std::string name = field.substr(0, eq);
    long value = std::strtol(field.c_str() + eq + 1, nullptr, 10);
    if (name == "status")
      run.status = int(value);
    else if (name == "signal")
      run.signal = int(value);
    else if (name == "timed_out")
      run.timed_out = value != 0;
    else if (name == "peak_rss_kb")
      run.peak_rss_kb = value;
    else if (name == "elapsed_ms")
      run.elapsed_ms = value;
    else if (name == "sent_at_ms")
      run.signal_sent_at_ms = value;
    else if (name == "log_bytes")
      run.log_bytes_at_signal = value;
  }
  // Only a regular file is read: a log left as a link to a device (/dev/full) is no text.
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(cwd + "/tenvok.log", ec)))
    run.log = read_file(cwd + "/tenvok.log");
  run.trace = read_file(trace);
  run.dump = read_file(dump);
  run.stderr_text = read_file(err);
  run.stdout_text = read_file(out);
  run.reason_text = read_file(reason);
  return run;
}

int player_run::count(const std::string& what) const { return int(count_of(trace, what)); }

bool has_sanitizer_report(const std::string& text) {
  return text.find("AddressSanitizer") != std::string::npos ||
         text.find("ThreadSanitizer") != std::string::npos ||
         text.find("runtime error:") != std::string::npos ||
         text.find("LeakSanitizer") != std::string::npos;
}
