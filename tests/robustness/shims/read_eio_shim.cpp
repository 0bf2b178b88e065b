// LD_PRELOAD shim: read() on the file named by SHIM_EIO_FILE fails with EIO from the file
// offset SHIM_EIO_AFTER on (up to SHIM_EIO_UNTIL, when set), as a disk with a bad stretch
// does. Reads of every other file,
// and of this one before that offset, go to the C library.
// The checked (fortified) headers define read() inline themselves; this file defines it.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using read_fn = ssize_t (*)(int, void*, size_t);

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
  const char* until = std::getenv("SHIM_EIO_UNTIL");
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= (after ? std::atoll(after) : 0) && (!until || at < std::atoll(until))) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, count);
}
