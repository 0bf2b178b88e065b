// The private X server the GTK tests run on. It must not reset when its last client leaves:
// a reset ends every connection, those still being set up too, so a program that connects
// while the test's xdotool is leaving would find its connection closed before the server's
// first answer and end with "cannot open the X display", however sound it is.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "run_command.h"
#include "x_server.h"

namespace {

// A connection to the server's abstract socket (the one Xlib uses), not yet set up; -1 on
// failure. Reads give up after a generous minute rather than wait for ever.
int connect_to(const std::string& display) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  std::memcpy(addr.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  timeval minute{60, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The connection is made first; then a whole client comes and goes. It queued behind ours on
// the same socket, so the server has taken ours before it answered that one, and a reset at
// its leaving would close ours. Then ours sends its set-up and must get the server's "yes".
TEST(PrivateXServer, AConnectionBeingSetUpOutlivesTheLastClientLeaving) {
  ASSERT_TRUE(have_tool("xdotool")) << "xdotool is needed (scripts/setup)";
  private_x_server x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const int fd = connect_to(x.display());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(run_command("DISPLAY=" + x.display() + " xdotool getdisplaygeometry").status, 0);

  // Little-endian, protocol 11.0, no authorisation.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(send(fd, setup, sizeof setup, MSG_NOSIGNAL), ssize_t(sizeof setup))
      << "the server closed the connection: " << std::strerror(errno);
  unsigned char reply[8] = {};
  const ssize_t got = recv(fd, reply, sizeof reply, MSG_WAITALL);
  const int recv_error = errno;
  close(fd);
  ASSERT_EQ(got, ssize_t(sizeof reply))
      << (got == 0 ? "the server closed the connection" : std::strerror(recv_error));
  EXPECT_EQ(reply[0], 1) << "the server refused the set-up";
}

}  // namespace
