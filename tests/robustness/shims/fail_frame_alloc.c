// LD_PRELOAD shim: memory runs out once on one of libavcodec's own threads (its frame
// threads): the FAIL_ALLOC_AT-th posix_memalign of at least FAIL_ALLOC_MIN bytes made on a
// thread libavcodec started fails with ENOMEM, as an address-space limit makes a picture
// buffer fail there. Every other allocation goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
typedef int (*memalign_fn)(void**, size_t, size_t);

static _Thread_local int codec_thread;
static atomic_int large_allocations;

struct start {
  void* (*routine)(void*);
  void* arg;
};

static void* start_marked(void* p) {
  struct start s = *(struct start*)p;
  free(p);
  codec_thread = 1;
  return s.routine(s.arg);
}

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg) {
  create_fn real;
  void* symbol = next_symbol("pthread_create");
  memcpy(&real, &symbol, sizeof real);
  Dl_info info;
  if (!dladdr(__builtin_return_address(0), &info) || !info.dli_fname ||
      !strstr(info.dli_fname, "libavcodec"))
    return real(thread, attr, routine, arg);
  struct start* s = malloc(sizeof *s);
  if (!s) return EAGAIN;
  s->routine = routine;
  s->arg = arg;
  int rc = real(thread, attr, start_marked, s);
  if (rc != 0) free(s);
  return rc;
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  static memalign_fn real;
  if (!real) {
    void* symbol = next_symbol("posix_memalign");
    memcpy(&real, &symbol, sizeof real);
  }
  const char* at = getenv("FAIL_ALLOC_AT");
  const char* min = getenv("FAIL_ALLOC_MIN");
  if (codec_thread && at && min && size >= (size_t)atol(min) &&
      atomic_fetch_add(&large_allocations, 1) + 1 == atoi(at))
    return ENOMEM;
  return real(out, alignment, size);
}
