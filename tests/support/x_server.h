// Test support: a private Xvfb server for a C++ test, started by the shared shell helper
// (xvfb_session.sh's start_xvfb), so that it takes a locked display number of its own and
// never collides with servers of tests running at the same time.
#pragma once

#include <sys/types.h>

#include <string>

class private_x_server {
 public:
  private_x_server();   // 1024x768x24; display() is "" when it did not start
  ~private_x_server();  // ends the server if it still runs
  private_x_server(const private_x_server&) = delete;
  private_x_server& operator=(const private_x_server&) = delete;

  const std::string& display() const { return display_; }
  // Ends the server at once (SIGKILL), as a crash would, and waits until it is gone.
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::string display_;
};
