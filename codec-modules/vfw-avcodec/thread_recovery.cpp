#include "thread_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Packets kept for decoding them again: at most this many, of at most this many bytes in
// all. A re-decode runs within one call, on fewer threads, so it can use only as many
// packets as decode well within a call's time limit: 250 is ten seconds at 25 frames a
// second, libx264's default distance between key pictures. A longer run without a key
// picture cannot be decoded again; its packets are not kept.
constexpr size_t MAX_KEPT_PACKETS = 250;
constexpr size_t MAX_KEPT_BYTES = 16 << 20;

// What is kept of `packet`. The packets the instance sends live in buffers of its input
// pool, each as big as the biggest packet so far. A reference to a packet that fills most of
// its buffer shares the memory the decoder holds anyway while the packet is in flight; a
// small packet in a big buffer (a predicted picture after a key picture many times its
// size) is copied into memory of its own size, so that the pool buffer goes back to be used
// again instead of being held for every small packet since the last key picture.
AVPacket* keep_of(const AVPacket* packet) {
  const size_t own = size_t(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!packet->buf || packet->buf->size <= 2 * own) return av_packet_clone(packet);
  AVPacket* copy = av_packet_alloc();
  if (!copy) return nullptr;
  if (av_new_packet(copy, packet->size) < 0 || av_packet_copy_props(copy, packet) < 0) {
    av_packet_free(&copy);
    return nullptr;
  }
  if (packet->size > 0) memcpy(copy->data, packet->data, size_t(packet->size));
  return copy;
}

void forget_kept(thread_recovery& r) {
  for (AVPacket*& p : r.since_key) av_packet_free(&p);
  r.since_key.clear();
  r.since_key_bytes = 0;
}

// The empty chunks after packet `number` among the packets owed an answer.
uint32_t empties_after(const packet_flight& f, int64_t number) {
  for (int i = 0; i < f.count; ++i) {
    int at = (f.first + i) % PACKET_FLIGHT_CAPACITY;
    if (f.number[at] == number) return f.empties_after[at];
  }
  return 0;
}

void fail_owed(const recovery_host& h) {
  while (h.flight->count > 0) h.settle_oldest(h.instance, ICERR_MEMORY);
}

// Opens the decoder on `threads` threads, then decodes the packets since the last key
// picture again; the packets answered before count only for the pictures they lead to.
void decode_again(thread_recovery& r, const recovery_host& h, int threads) {
  const packet_flight owed = *h.flight;
  const int64_t resume = owed.count > 0 ? packet_flight_oldest(owed) : *h.packet_number;
  if (!h.reopen(h.instance, threads) || !r.since_key_complete) {
    fail_owed(h);
    return;
  }
  *h.flight = packet_flight{};
  r.answered_below = std::max(r.answered_below, resume);
  const std::deque<AVPacket*> again = r.since_key;  // trimmed by key pictures meanwhile
  for (const AVPacket* kept : again) {
    if (h.flight->count == PACKET_FLIGHT_CAPACITY) h.settle_oldest(h.instance, ICERR_OK);
    packet_flight_push(*h.flight, kept->pts);
    for (uint32_t n = empties_after(owed, kept->pts); n > 0; --n)
      packet_flight_add_empty(*h.flight);
    if (!h.send(h.instance, kept)) {
      fail_owed(h);
      return;
    }
    if (r.thread_failed) return;
  }
}

}  // namespace

void recovery_reset(thread_recovery& r) {
  forget_kept(r);
  r = thread_recovery{};
}

void recovery_keep_packet(thread_recovery& r, const AVPacket* packet, bool frame_capable,
                          int threads) {
  // Also while a failure keeps the decoder on fewer threads, for going back to more.
  if (!frame_capable || std::max(threads, r.threads_before) < 2) return;
  // Packets that cannot reach back to a key picture are of no use: wait for the next one.
  if (!r.since_key_complete && r.since_key.empty() && !(packet->flags & AV_PKT_FLAG_KEY)) return;
  AVPacket* copy = keep_of(packet);
  if (!copy) {
    forget_kept(r);
    r.since_key_complete = false;
    return;
  }
  r.since_key.push_back(copy);
  r.since_key_bytes += size_t(copy->size);
  if (r.since_key.size() > MAX_KEPT_PACKETS || r.since_key_bytes > MAX_KEPT_BYTES) {
    forget_kept(r);
    r.since_key_complete = false;
  }
}

void recovery_key_picture(thread_recovery& r, int64_t number) {
  auto first_kept = std::find_if(r.since_key.begin(), r.since_key.end(),
                                 [&](const AVPacket* p) { return p->pts >= number; });
  if (first_kept == r.since_key.end() || (*first_kept)->pts != number) return;
  for (auto p = r.since_key.begin(); p != first_kept; ++p) {
    r.since_key_bytes -= size_t((*p)->size);
    av_packet_free(&*p);
  }
  r.since_key.erase(r.since_key.begin(), first_kept);
  r.since_key_complete = true;
}

bool recovery_take_error(thread_recovery& r, int averror, int64_t failing, bool frame_threads,
                         int threads) {
  const bool memory = averror == AVERROR(ENOMEM);
  if (frame_threads && threads > 1 && (memory || (r.suspect_errors && r.since_key_complete))) {
    if (r.suspect < 0) {
      r.suspect = failing;
      r.threads_before = threads;
    }
    r.thread_failed = true;
    return true;
  }
  if (!memory && r.suspect >= 0 && failing == r.suspect) {
    r.suspect_errors = false;
    r.restore_threads = threads < r.threads_before;
  }
  return false;
}

void recovery_abandon_decoder(AVCodecContext** ctx) {
  AVCodecContext* failed = *ctx;
  *ctx = nullptr;
  if (!failed) return;
  try {
    std::thread([failed]() mutable { avcodec_free_context(&failed); }).detach();
  } catch (const std::system_error&) {}
}

void recovery_recover_threads(thread_recovery& r, const recovery_host& host) {
  while (r.thread_failed || r.restore_threads) {
    int threads = std::max(1, *host.threads / 2);
    if (r.restore_threads) {
      threads = r.threads_before;
      r.suspect = -1;
    }
    r.thread_failed = r.restore_threads = false;
    decode_again(r, host, threads);
  }
}
