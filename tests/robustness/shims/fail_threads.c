// LD_PRELOAD shim: pthread_create fails with EAGAIN, as at a thread limit, once
// FAIL_THREADS_AFTER threads have been created by callers whose object's path contains
// FAIL_THREADS_OF ("libavcodec": the codec module's frame threads). Other callers create
// their threads as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int created;

static int counted_caller(void* address) {
  const char* of = getenv("FAIL_THREADS_OF");
  Dl_info info;
  if (!of || !dladdr(address, &info) || !info.dli_fname) return 0;
  return strstr(info.dli_fname, of) != NULL;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  create_fn real;
  void* symbol = dlsym(RTLD_NEXT, "pthread_create");
  memcpy(&real, &symbol, sizeof real);  // a function pointer from dlsym, as POSIX allows
  const char* after = getenv("FAIL_THREADS_AFTER");
  if (after && counted_caller(__builtin_return_address(0)) &&
      atomic_fetch_add(&created, 1) >= atoi(after))
    return EAGAIN;
  return real(thread, attr, start, arg);
}
