#include "x_server.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "run_command.h"

namespace {

// The server runs on after the shell that started it has ended; its lock names it.
constexpr const char* START = R"(
work=$(mktemp -d)
fail() { echo "$*" >&2; exit 1; }
source "$1"
start_xvfb 1024x768x24 >/dev/null || exit 1
echo "$DISPLAY $xvfb_pid"
rm -rf "$work"
)";

// Clears the lock and socket of a server that was killed: NUMBER PID.
constexpr const char* FORGET = R"(
source "$1"
forget_killed_xvfb "$2" "$3"
)";

}  // namespace

private_x_server::private_x_server() {
  command_result r = run_command("bash -c " + shell_quote(START) + " start_xvfb " +
                                 shell_quote(XVFB_SESSION) + " </dev/null");
  std::istringstream out(r.out);
  std::string display;
  pid_t pid = -1;
  if (r.status == 0 && out >> display >> pid) {
    display_ = display;
    pid_ = pid;
  }
}

private_x_server::~private_x_server() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && kill(pid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void private_x_server::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Not our child: the shell that started it has ended, so init reaps it.
  for (int i = 0; i < 500 && kill(pid_, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The shared helper clears what the server left, unless another server holds the number.
  run_command("bash -c " + shell_quote(FORGET) + " forget " + shell_quote(XVFB_SESSION) + " " +
              shell_quote(display_.substr(1)) + " " + std::to_string(pid_) + " </dev/null");
  pid_ = -1;
}
