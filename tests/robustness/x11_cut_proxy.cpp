// Test helper: an X display that is cut off partway, as a server killed while a client
// starts. Usage: x11_cut_proxy SERVER-NUMBER CUT-BYTES NUMBER-FILE. Listens as a display of
// its own (Linux's abstract socket of a free display number, written to NUMBER-FILE), relays
// one client's connection to the server's socket, and closes both ends once CUT-BYTES bytes
// have passed in either direction after the connection's set-up (the server's first reply,
// whose size depends on the server); a negative CUT-BYTES closes the connection as soon as
// the client has made it. Prints the bytes relayed after the set-up when it ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

sockaddr_un address_of(const std::string& path, bool abstract, socklen_t* length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  size_t at = abstract ? 1 : 0;  // an abstract name begins with a NUL byte
  std::memcpy(a.sun_path + at, path.c_str(), path.size());
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size());
  return a;
}

std::string socket_path(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x11_cut_proxy SERVER-NUMBER CUT-BYTES NUMBER-FILE\n");
    return 2;
  }
  const int server_number = std::atoi(argv[1]);
  const long cut = std::atol(argv[2]);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  int number = 0;
  for (number = 1000 + getpid() % 4000;; ++number) {
    socklen_t length;
    sockaddr_un a = address_of(socket_path(number), true, &length);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), length) == 0) break;
  }
  if (listen(listener, 1) != 0) return 2;
  FILE* out = std::fopen(argv[3], "w");
  if (!out) return 2;
  std::fprintf(out, "%d\n", number);
  std::fclose(out);

  int client = accept(listener, nullptr, nullptr);
  if (client < 0) return 2;
  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  socklen_t length;
  sockaddr_un a = address_of(socket_path(server_number), false, &length);
  if (connect(server, reinterpret_cast<sockaddr*>(&a), length) != 0) return 2;
  // The set-up reply: 8 bytes, then as many 4-byte units as its bytes 6-7 say (in the byte
  // order the client asked for, which Xlib on this machine asks little-endian).
  unsigned char head[8];
  long from_server = 0, setup_size = -1, passed = 0;
  char buffer[4096];
  while (cut >= 0 && passed < cut) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    bool open = true;
    for (int i = 0; i < 2 && open; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool in_setup = setup_size < 0 || from_server < setup_size;
      long room = long(sizeof buffer);
      if (!in_setup) room = std::min(room, cut - passed);
      if (in_setup && i == 1)
        room = std::min(room, setup_size < 0 ? 8 - from_server : setup_size - from_server);
      ssize_t n = read(fds[i].fd, buffer, size_t(room));
      if (n <= 0 || write(fds[1 - i].fd, buffer, size_t(n)) != n) {
        open = false;
        break;
      }
      if (!in_setup) {
        passed += n;
      } else if (i == 1) {
        if (from_server < 8) std::memcpy(head + from_server, buffer, size_t(n));
        from_server += n;
        if (setup_size < 0 && from_server == 8) setup_size = 8 + 4 * (head[6] | head[7] << 8);
      }
    }
    if (!open) break;
  }
  close(server);
  shutdown(client, SHUT_RDWR);
  close(client);
  std::printf("%ld\n", passed);
  return 0;
}
