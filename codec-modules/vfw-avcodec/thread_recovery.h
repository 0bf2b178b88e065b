// Recovery from a failure on frame threads. An error there may be a thread's own failure
// rather than the stream's: memory that ran out on a thread comes out as AVERROR(ENOMEM), or
// as the bitstream error of a picture that could not be allocated (H.264, MPEG-4), and the
// frames after it fail too. Such an error makes the instance drop the decoder (its other
// threads may wait for ever for the picture that failed), open it on half as many threads
// and decode the packets since the last key picture again, those answered before for the
// pictures they lead to only, so that no packet's picture is lost. An error that the same
// packet gives again on one thread is the stream's: it is answered, the decoder goes back to
// its threads, and from then on only ENOMEM counts as a thread's failure. When the packets
// kept do not reach back to a key picture, or no decoder opens, each packet owed an answer
// answers ICERR_MEMORY.
//
// The record belongs to one codec instance and is used on the thread that decodes for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "packet_flight.h"
#include "win32/vfw.h"

struct AVCodecContext;
struct AVPacket;

struct thread_recovery {
  std::deque<AVPacket*> since_key;  // the packets sent since the last key picture
  size_t since_key_bytes = 0;
  bool since_key_complete = true;  // since_key starts at a key picture's packet (or the start)
  bool thread_failed = false;      // an error on frame threads that fewer threads may not repeat
  bool suspect_errors = true;      // any error there may be a thread's lack of memory
  int64_t suspect = -1;            // the packet whose error began the reopenings, or -1
  int threads_before = 0;          // the threads before them
  bool restore_threads = false;    // that error was the stream's: back to threads_before
  int64_t answered_below = 0;      // packets numbered below this were answered already
};

// What decoding again asks of the codec instance.
struct recovery_host {
  void* instance;
  packet_flight* flight;         // the packets owed an answer
  const int* threads;            // the decoding threads the decoder has now
  const int64_t* packet_number;  // of the next packet sent
  // Opens a fresh decoder on `threads` threads in place of the failed one (abandoned with
  // recovery_abandon_decoder); false when none opens.
  bool (*reopen)(void* instance, int threads);
  // Answers the oldest packet in flight: with `error`, or with no picture when it is 0.
  void (*settle_oldest)(void* instance, LRESULT error);
  // Sends a reference to `kept` to the decoder and queues what comes out; false when the
  // reference cannot be made.
  bool (*send)(void* instance, const AVPacket* kept);
};

// Frees every packet kept and resets the record, as for a decoder that opens afresh.
void recovery_reset(thread_recovery& r);

// Keeps a reference to `packet`, sent to a decoder that has frame threads or had them before
// a failure (`threads` now, or before it, above 1). Past the bounds (250 packets, 16 MiB)
// all go, and packets are kept again from the next packet flagged as a key picture's.
void recovery_keep_packet(thread_recovery& r, const AVPacket* packet, bool frame_capable,
                          int threads);

// A key picture came out of the packet numbered `number`: the packets before it are not
// needed to decode the ones after it.
void recovery_key_picture(thread_recovery& r, int64_t number);

// An error `averror` came out of a decoder on `threads` threads (`frame_threads` when they
// are frame threads) for the packet numbered `failing` (-1: none in flight). True when it is
// taken for a thread's failure (thread_failed is set; the caller answers nothing and lets
// recovery_recover_threads decode again); false when the caller answers it.
bool recovery_take_error(thread_recovery& r, int averror, int64_t failing, bool frame_threads,
                         int threads);

// Frees the decoder without waiting for it (its failed threads may wait for ever, and
// freeing it waits for them) on a thread of its own; when none can start, it is left as it
// is (its memory stays taken). *ctx becomes null.
void recovery_abandon_decoder(AVCodecContext** ctx);

// After a thread's failure: decodes again on half as many threads until no thread fails, and
// back on the earlier count once the error proved the stream's.
void recovery_recover_threads(thread_recovery& r, const recovery_host& host);
