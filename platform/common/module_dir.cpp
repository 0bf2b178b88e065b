#include "common/module_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef MORAVEL_MODULES_FROM_BIN
#define MORAVEL_MODULES_FROM_BIN "../lib/moravel"
#endif

namespace fs = std::filesystem;

namespace {

// The first line of the regular file at path (at most a path's length), or "" when there
// is no such file or it cannot be read. Plain system calls: this also runs when the
// process has few descriptors or little memory left.
std::string first_line_of(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  char text[4096];
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, text, sizeof text) : -1;
  close(fd);
  if (n <= 0) return {};
  std::string line(text, size_t(n));
  return line.substr(0, line.find('\n'));
}

}  // namespace

std::string executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string module_dir(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  std::string top = first_line_of(exe_dir + "/moravel-build-tree");
  if (top.empty()) top = MORAVEL_MODULES_FROM_BIN;
  std::string dir = (fs::path(exe_dir) / top).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();  // "top/." normalises to "top/"
  return dir;
}
