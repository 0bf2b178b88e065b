// How many threads a decoder decodes on, per codec. libavcodec offers two kinds: frame
// threads (several packets at once, each on a thread of its own) and slice threads (the
// slices of one picture at once); a decoder opened with both takes frame threads where it
// has them. Slice threads: one per CPU the process may use. Frame threads of most codecs
// keep their CPU busy: one per CPU. H.264's wait on each other's reference pictures for much
// of the time, so on 2 or 3 CPUs up to twice as many, at most three more, keep the same CPUs
// busy (README, "Speed"); each extra thread holds about two more pictures, so the extra ones
// are as many as fit in EXTRA_THREAD_PICTURE_BYTES (one at 3840 x 2160, as in ffmpeg). On
// more CPUs the waits overlap on their own, and H.264 takes one per CPU too.
// MORAVEL_CODEC_THREADS=N, when usable (workers/cpus.h), is the count for every decoder.
#pragma once

#include <cstdint>

struct AVCodec;

// Most decoding threads without MORAVEL_CODEC_THREADS.
constexpr int AUTO_CODEC_THREADS = 16;
// What the pictures of the threads beyond one per CPU may take.
constexpr int64_t EXTRA_THREAD_PICTURE_BYTES = int64_t(24) << 20;

// The decoding threads for `decoder` on `cpus` usable CPUs for pictures of width x height,
// without the setting: at least 1.
int thread_count_for(const AVCodec* decoder, int cpus, int width, int height);

// The decoding threads for `decoder` and pictures of width x height, read now: the setting,
// else thread_count_for on the usable CPUs.
int thread_count_now(const AVCodec* decoder, int width, int height);
