/*
 * Runs the player in a child process and gathers what it left behind. The child enters the run's
 * directory, applies the environment, redirects its standard streams and executes the measuring
 * program, which gets the time limit, report path and player command. The parent waits, then fills
 * the result from the report, log, trace and captured stderr.
 */
#include "player_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file that can't be opened yields an empty string, so absent output reads as empty output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

environment player_environment() {
  return {{"MORAVEL_DISPLAY", "headless"},
          {"MORAVEL_CODEC_PATH", MORAVEL_CODECS},
          {"MORAVEL_TRACE", "trace.txt"},
          {"ASAN_OPTIONS", "detect_leaks=0:exitcode=86"},
          {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=86"}};
}

player_run run_player(const std::string& dir, const std::vector<std::string>& args,
                      const environment& env, int timeout_s, const std::string& program) {
  // Use an absolute directory: the child opens these paths after chdir, the parent from its own
  // working directory.
  const std::string report = dir + "/run-report.txt";
  const std::string err = dir + "/run-stderr.txt";
  // An old report must not pass for this run's if the child exits before writing one.
  std::remove(report.c_str());
  std::vector<std::string> argv = {MEASURE_CHILD, std::to_string(timeout_s), report, program};
  argv.insert(argv.end(), args.begin(), args.end());

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) {
      // An empty value removes the variable, even one inherited from the test process.
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_RDWR);
    if (fd < 0 || null_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(fd, 2);
    std::vector<char*> raw;
    // These pointers borrow argv's strings, which must stay unchanged until execv.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  player_run run;
  std::istringstream line(slurp(report));
  std::string field;
  while (line >> field) {
    auto eq = field.find('=');
    if (eq == std::string::npos) continue;
    std::string name = field.substr(0, eq);
    // For "elapsed_ms=250", eq is 10 and parsing starts at index 11, giving 250.
    long value = std::strtol(field.c_str() + eq + 1, nullptr, 10);
    if (name == "status") run.status = int(value);
    else if (name == "signal") run.signal = int(value);
    else if (name == "timed_out") run.timed_out = value != 0;
    else if (name == "peak_rss_kb") run.peak_rss_kb = value;
    else if (name == "elapsed_ms") run.elapsed_ms = value;
  }
  run.log = slurp(dir + "/tenvok.log");
  run.trace = slurp(dir + "/trace.txt");
  run.stderr_text = slurp(err);
  return run;
}

int player_run::frames_shown() const {
  int n = 0;
  for (size_t at = trace.find("frame shown"); at != std::string::npos;
       at = trace.find("frame shown", at + 1))
    ++n;
  return n;
}

bool has_sanitizer_report(const std::string& text) {
  return text.find("AddressSanitizer") != std::string::npos ||
         text.find("runtime error:") != std::string::npos ||
         text.find("LeakSanitizer") != std::string::npos;
}
