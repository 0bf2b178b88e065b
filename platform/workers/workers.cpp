#include "workers/workers.h"

#include "workers/cpus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/thread_start.h"

namespace {

constexpr unsigned MAX_THREADS = 3;  // plus the caller: four at work
constexpr int BANDS_PER_THREAD = 2;

struct pool {
  std::mutex job_lock;  // held by the caller whose job the pool runs
  std::mutex lock;      // guards everything below
  std::condition_variable wake, done;
  uint64_t generation = 0;  // bumped for each job
  band_fn fn = nullptr;
  void* ctx = nullptr;
  int bands = 0;
  int next_band = 0;
  int finished = 0;
  int threads = 0;
};

// Takes and runs bands of the current job until none is left; `l` holds p.lock.
void run_bands(pool& p, std::unique_lock<std::mutex>& l) {
  while (p.next_band < p.bands) {
    int b = p.next_band++, bands = p.bands;
    band_fn fn = p.fn;
    void* ctx = p.ctx;
    l.unlock();
    fn(ctx, b, bands);
    l.lock();
    if (++p.finished == p.bands) p.done.notify_one();
  }
}

void (*thread_start_hook)() = nullptr;

void worker(pool* p, void (*hook)()) {
  if (hook) hook();
  std::unique_lock<std::mutex> l(p->lock);
  uint64_t seen = p->generation;
  for (;;) {
    p->wake.wait(l, [&] { return p->generation != seen; });
    seen = p->generation;
    run_bands(*p, l);
  }
}

// Never destroyed: the threads wait on it until the process ends.
pool& the_pool() {
  static pool* p = [] {
    pool* made = new pool;
    unsigned cpus = unsigned(cpus_usable());
    unsigned want = cpus > 2 ? std::min(MAX_THREADS, cpus - 2) : 0;
    for (unsigned i = 0; i < want; ++i) {
      void (*hook)() = thread_start_hook;
      if (!thread_start([made, hook] { worker(made, hook); }, THREAD_STACK_BYTES))
        break;  // fewer threads; the caller does whatever is left
      ++made->threads;
    }
    return made;
  }();
  return *p;
}

}  // namespace

void workers_set_thread_start(void (*hook)()) { thread_start_hook = hook; }

int workers_threads() { return the_pool().threads; }

int workers_bands() { return (workers_threads() + 1) * BANDS_PER_THREAD; }

void workers_run(int bands, band_fn fn, void* ctx) {
  if (bands <= 0) return;
  pool& p = the_pool();
  std::unique_lock<std::mutex> job(p.job_lock, std::try_to_lock);
  if (!p.threads || bands == 1 || !job.owns_lock()) {
    for (int b = 0; b < bands; ++b) fn(ctx, b, bands);
    return;
  }
  std::unique_lock<std::mutex> l(p.lock);
  p.fn = fn;
  p.ctx = ctx;
  p.bands = bands;
  p.next_band = 0;
  p.finished = 0;
  ++p.generation;
  p.wake.notify_all();
  run_bands(p, l);
  p.done.wait(l, [&] { return p.finished == p.bands; });
}
