// DosBeep: a sine tone through the PulseAudio simple API, loaded with dlopen so that a
// machine without the library still runs. The stream asks for a small buffer: with the
// default attributes the server would hold a short tone back for about two seconds before
// playing it, and the process would end first. The tone plays on a worker thread that
// drains the stream; the caller waits for it at most the tone's length plus a margin, so a
// server that accepts the connection and then never answers cannot hang the caller (the
// worker is left to finish or to end with the process). When no thread can be started the
// tone plays on the caller's.
#include <dlfcn.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/thread_registry.h"
#include "common/thread_start.h"
#include "common/trace.h"
#include "doscalls/tone.h"
#include "os2/doscalls.h"

namespace {

constexpr uint32_t CHUNK_SAMPLES = TONE_RATE / 100;  // 10 ms
constexpr uint32_t BUFFER_MS = 20;                   // the server's playback buffer
// Connecting, playing out the buffer and the sink's own latency, with room to spare.
constexpr auto WAIT_MARGIN = std::chrono::milliseconds(1000);

struct pulse_simple_api {
  bool loaded = false;
  decltype(&pa_simple_new) open = nullptr;
  decltype(&pa_simple_write) write = nullptr;
  decltype(&pa_simple_drain) drain = nullptr;
  decltype(&pa_simple_free) close = nullptr;
};

const pulse_simple_api& pulse() {
  static const pulse_simple_api api = [] {
    pulse_simple_api a;
    void* lib = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);  // never closed
    if (!lib) return a;
    a.open = reinterpret_cast<decltype(a.open)>(dlsym(lib, "pa_simple_new"));
    a.write = reinterpret_cast<decltype(a.write)>(dlsym(lib, "pa_simple_write"));
    a.drain = reinterpret_cast<decltype(a.drain)>(dlsym(lib, "pa_simple_drain"));
    a.close = reinterpret_cast<decltype(a.close)>(dlsym(lib, "pa_simple_free"));
    a.loaded = a.open && a.write && a.drain && a.close;
    return a;
  }();
  return api;
}

struct beep_job {
  ULONG hz;
  ULONG ms;
  std::mutex lock;
  std::condition_variable finished_signal;
  bool finished = false;
};

void play(const beep_job& job) {
  const pulse_simple_api& api = pulse();
  if (!api.loaded) return;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = TONE_RATE;
  spec.channels = 1;
  pa_buffer_attr buffer{};
  buffer.maxlength = UINT32_MAX;  // the server's choice for everything but the buffer's length
  buffer.tlength = uint32_t(tone_length(BUFFER_MS) * sizeof(int16_t));
  buffer.prebuf = UINT32_MAX;
  buffer.minreq = UINT32_MAX;
  buffer.fragsize = UINT32_MAX;
  int error = 0;
  pa_simple* s = api.open(nullptr, "Moravel", PA_STREAM_PLAYBACK, nullptr, "beep", &spec, nullptr,
                          &buffer, &error);
  if (!s) return;
  const uint64_t total = tone_length(job.ms);
  int16_t chunk[CHUNK_SAMPLES];
  bool ok = true;
  for (uint64_t done = 0; ok && done < total;) {
    uint32_t n = uint32_t(std::min<uint64_t>(CHUNK_SAMPLES, total - done));
    tone_fill(job.hz, done, total, chunk, n);
    ok = api.write(s, chunk, n * sizeof chunk[0], &error) == 0;
    done += n;
  }
  if (ok) api.drain(s, &error);
  api.close(s);
}

}  // namespace

APIRET DosBeep(ULONG hz, ULONG ms) {
  trace_printf("beep hz=%u ms=%u\n", hz, ms);
  auto job = std::make_shared<beep_job>();
  job->hz = hz;
  job->ms = ms;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) + WAIT_MARGIN;
  auto player = [job] {
    thread_registry_add_self();
    play(*job);
    std::lock_guard<std::mutex> guard(job->lock);
    job->finished = true;
    job->finished_signal.notify_all();
    thread_registry_remove_self();
  };
  if (!thread_start(player, THREAD_STACK_BYTES)) {
    play(*job);
    return 0;
  }
  std::unique_lock<std::mutex> guard(job->lock);
  job->finished_signal.wait_until(guard, deadline, [&] { return job->finished; });
  return 0;
}
