/*
 * Decodes one stream on several decoders side by side and gives the outcomes back in packet order.
 * The sent and collected counters belong to the caller's thread and pick the slot; busy, passed
 * under the slot's lock, says which side may use its context, packet and picture. A slot holds a
 * single outcome, so with n slots the caller must collect before sending once n are pending.
 */
#include "decoder_set.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct decoder_slot {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  int outcome = 0;  // as decoder_set_collect answers
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;  // a packet was handed over, or the thread is to stop
  std::condition_variable done;  // the packet has been decoded
  bool busy = false;             // a packet is on the thread
  bool stop = false;
};

namespace {

// One packet in, at most one picture out: an intra-only decoder holds nothing back.
int decode(decoder_slot& d) {
  int ret = avcodec_send_packet(d.ctx, d.packet);
  // Dropped even when the send failed: the next av_packet_move_ref overwrites this packet without
  // releasing what it holds.
  av_packet_unref(d.packet);
  if (ret < 0) return ret;
  ret = avcodec_receive_frame(d.ctx, d.picture);
  if (ret == AVERROR(EAGAIN)) return 0;
  return ret < 0 ? ret : 1;
}

void slot_loop(decoder_slot& d) {
  std::unique_lock<std::mutex> hold(d.lock);
  for (;;) {
    d.wake.wait(hold, [&] { return d.busy || d.stop; });
    // When busy and stop are both set, the packet is decoded first and the next pass returns.
    if (!d.busy) return;
    hold.unlock();
    int outcome = decode(d);
    hold.lock();
    d.outcome = outcome;
    d.busy = false;
    d.done.notify_one();
  }
}

void free_slot(decoder_slot& d) {
  if (d.thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(d.lock);
      d.stop = true;  // a packet on the thread is decoded first
    }
    d.wake.notify_one();
    d.thread.join();
  }
  avcodec_free_context(&d.ctx);
  av_packet_free(&d.packet);
  av_frame_free(&d.picture);
}

// With 4 slots, packets 0, 4 and 8 share slot 0, so packet 4 must wait until packet 0 is
// collected.
decoder_slot& slot_of(decoder_set& s, int64_t packet) {
  return *s.slots[size_t(packet % int64_t(s.slots.size()))];
}

}  // namespace

decoder_set::decoder_set() = default;
decoder_set::~decoder_set() { decoder_set_stop(*this); }

bool decoder_set_start(decoder_set& s, std::vector<AVCodecContext*> contexts) {
  decoder_set_stop(s);
  bool ok = true;
  for (AVCodecContext*& ctx : contexts) {
    // After a failure no more slots are made, but the loop runs on to free the remaining contexts.
    std::unique_ptr<decoder_slot> d(ok ? new (std::nothrow) decoder_slot : nullptr);
    if (!d) {
      avcodec_free_context(&ctx);
      ok = false;
      continue;
    }
    d->ctx = ctx;
    d->packet = av_packet_alloc();
    d->picture = av_frame_alloc();
    if (d->packet && d->picture) {
      try {
        d->thread = std::thread(slot_loop, std::ref(*d));
      } catch (const std::system_error&) {}
    }
    // One test covers a failed packet, picture or thread: the thread is started only when both
    // allocations succeeded.
    ok = d->thread.joinable();
    if (!ok)
      free_slot(*d);
    else
      s.slots.push_back(std::move(d));
  }
  if (!ok) decoder_set_stop(s);
  return ok;
}

void decoder_set_stop(decoder_set& s) {
  for (std::unique_ptr<decoder_slot>& d : s.slots) free_slot(*d);
  s.slots.clear();
  s.sent = 0;
  s.collected = 0;
}

bool decoder_set_running(const decoder_set& s) { return !s.slots.empty(); }

int64_t decoder_set_size(const decoder_set& s) { return int64_t(s.slots.size()); }

int64_t decoder_set_pending(const decoder_set& s) { return s.sent - s.collected; }

void decoder_set_send(decoder_set& s, AVPacket* packet) {
  decoder_slot& d = slot_of(s, s.sent++);
  {
    std::lock_guard<std::mutex> hold(d.lock);
    av_packet_move_ref(d.packet, packet);
    d.busy = true;
  }
  d.wake.notify_one();
}

int decoder_set_collect(decoder_set& s, AVFrame* picture) {
  decoder_slot& d = slot_of(s, s.collected++);
  std::unique_lock<std::mutex> hold(d.lock);
  d.done.wait(hold, [&] { return !d.busy; });
  if (d.outcome == 1) {
    // The move overwrites its destination, so the old picture is released first; on 0 or an error
    // `picture` stays untouched.
    av_frame_unref(picture);
    av_frame_move_ref(picture, d.picture);
  }
  return d.outcome;
}
