#include "thread_counts.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "workers/cpus.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Decoders whose frame threads leave CPUs idle waiting on each other, and how many threads
// per CPU keep them busy (measured: README, "Speed").
constexpr AVCodecID WAITING_FRAME_THREADS[] = {AV_CODEC_ID_H264};
constexpr int WAITING_THREADS_PER_CPU = 2;
constexpr int PICTURES_PER_EXTRA_THREAD = 2;
// More extra threads gained nothing measurable on 7 CPUs, only memory.
constexpr int MAX_EXTRA_THREADS = 3;
// On more CPUs the threads' waits overlap on their own: 1080p on 4 CPUs gained 2 % from 3
// more threads, on 5 and 7 CPUs it lost 1 % (README, "Speed").
constexpr int MAX_CPUS_FOR_EXTRA_THREADS = 3;

bool threads_wait(const AVCodec* decoder) {
  return std::find(std::begin(WAITING_FRAME_THREADS), std::end(WAITING_FRAME_THREADS),
                   decoder->id) != std::end(WAITING_FRAME_THREADS);
}

// Threads beyond one per CPU whose pictures (8-bit 4:2:0) fit in the budget.
int extra_threads(int cpus, int width, int height) {
  int64_t picture = std::max<int64_t>(1, int64_t(std::max(width, 1)) * std::abs(height) * 3 / 2);
  int64_t fit = EXTRA_THREAD_PICTURE_BYTES / (picture * PICTURES_PER_EXTRA_THREAD);
  int64_t most = std::min(MAX_EXTRA_THREADS, cpus * (WAITING_THREADS_PER_CPU - 1));
  return int(std::min(fit, most));
}

}  // namespace

int thread_count_for(const AVCodec* decoder, int cpus, int width, int height) {
  cpus = std::max(cpus, 1);
  int threads = cpus;
  if ((decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) && threads_wait(decoder) && cpus > 1 &&
      cpus <= MAX_CPUS_FOR_EXTRA_THREADS)
    threads += extra_threads(cpus, width, height);
  return std::clamp(threads, 1, AUTO_CODEC_THREADS);
}

int thread_count_now(const AVCodec* decoder, int width, int height) {
  if (int asked = cpus_codec_threads_setting()) return asked;
  return thread_count_for(decoder, cpus_usable(), width, height);
}
