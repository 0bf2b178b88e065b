// LD_PRELOAD shim: pthread_create succeeds SHIM_THREADS_ALLOWED times (unset: always) and
// fails with EAGAIN after that, as at a process's thread limit. When SHIM_THREADS_COUNT
// names a file, each successful creation rewrites it with the number made so far.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> made{0};

void note_count(long n) {
  const char* path = std::getenv("SHIM_THREADS_COUNT");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  int len = std::snprintf(text, sizeof text, "%ld\n", n);
  ssize_t ignored = write(fd, text, size_t(len));
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  static create_fn next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
  const char* allowed = std::getenv("SHIM_THREADS_ALLOWED");
  long n = ++made;
  if (allowed && n > std::atol(allowed)) {
    --made;
    return EAGAIN;
  }
  int rc = next(thread, attr, start, arg);
  if (rc != 0) {
    --made;
    return rc;
  }
  note_count(n);
  return 0;
}
