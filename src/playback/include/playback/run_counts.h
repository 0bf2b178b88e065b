// What the run has shown so far, for the result line printed when the window closes: the
// video packets handed to the codec, its answers that were errors, the new pictures put on
// the screen (a picture drawn again after a move or resize counts once) and the time from
// the first of them to the last. Counted by the playback thread; any thread may read.
#pragma once

#include <cstdint>

struct run_counts {
  uint32_t packets = 0;
  uint32_t decode_errors = 0;
  uint32_t frames_shown = 0;
  double seconds = 0.0;  // first picture shown to last
  bool ended = false;    // every packet was decoded
};

run_counts run_counts_now();

// One answer of the codec: to a packet (`packet`) or to an end-of-stream call, which can
// be the error of a packet the codec still held (a frame-threaded decoder reports it late).
void run_counts_answer(bool packet, bool decode_error);
void run_counts_frame_shown();
void run_counts_movie_ended();
