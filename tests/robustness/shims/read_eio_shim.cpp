// LD_PRELOAD shim: read() on the file named by SHIM_EIO_FILE fails with EIO once
// SHIM_EIO_AFTER bytes of it have been read, as a failing disk does. Reads of every other
// file, and of this one before that point, go to the C library.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using read_fn = ssize_t (*)(int, void*, size_t);

std::atomic<long long> delivered{0};

bool is_the_file(int fd) {
  const char* wanted = std::getenv("SHIM_EIO_FILE");
  if (!wanted) return false;
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strcmp(path, wanted) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static read_fn next = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
  if (!is_the_file(fd)) return next(fd, buffer, count);
  const char* after = std::getenv("SHIM_EIO_AFTER");
  if (delivered.load() >= (after ? std::atoll(after) : 0)) {
    errno = EIO;
    return -1;
  }
  ssize_t n = next(fd, buffer, count);
  if (n > 0) delivered += n;
  return n;
}
