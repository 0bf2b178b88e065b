// Several decoders of one intra-only codec (each picture coded on its own: MJPEG, ASV1/ASV2,
// raw video), each on a thread of its own, that take the packets of one stream in turn, so
// that such codecs, which libavcodec decodes on one thread, decode several pictures at once.
// Packet k goes to decoder k mod n; outcomes are collected in packet order, so the caller
// sees what one decoder would give, n - 1 packets later.
//
// Used from the codec instance's thread only; each decoder's thread touches nothing but its
// own context, packet and picture while it decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct decoder_slot;

struct decoder_set {
  std::vector<std::unique_ptr<decoder_slot>> slots;  // empty: not running
  int64_t sent = 0;                                  // packets handed out
  int64_t collected = 0;                             // outcomes taken
  decoder_set();
  ~decoder_set();
};

// Starts one decoder per context (taken over: freed with the set), each on its own thread.
// False, with nothing running and every context freed, when a thread or memory is missing.
bool decoder_set_start(decoder_set& s, std::vector<AVCodecContext*> contexts);
// Collects nothing: waits for the decoders, ends their threads and frees them.
void decoder_set_stop(decoder_set& s);
bool decoder_set_running(const decoder_set& s);
// The decoders in the set.
int64_t decoder_set_size(const decoder_set& s);
// Packets handed out whose outcome has not been collected.
int64_t decoder_set_pending(const decoder_set& s);
// Hands `packet` (its reference moved out) to the next decoder in turn; not when full.
void decoder_set_send(decoder_set& s, AVPacket* packet);
// Waits for the oldest pending packet's outcome: 1 with its picture moved into `picture`,
// 0 when it yielded none, or an AVERROR code. Only while something is pending.
int decoder_set_collect(decoder_set& s, AVFrame* picture);
