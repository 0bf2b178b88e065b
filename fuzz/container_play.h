// One run of the container fuzz target on a movie file, shared with the tests that replay
// its findings: the settings byte chooses how the player reads the file (bits 0-1: 0
// interleaved, 1 index forced non-interleaved, 2 no index and forced non-interleaved, 3 no
// index left interleaved; bits 2-3 the verbosity; bit 4 drains the queues in turn instead
// of video first), then open_movie and every packet of d_video and d_audio.
// Fatal ends leave through player_exit; the caller resets the player state afterwards.
#pragma once

#include <cstdint>

#include "avi/open_movie.h"
#include "base/player_state.h"
#include "demux/demux.h"

// One packet of the queue; false at its end. The first and the last byte handed out are
// read, so that a short payload shows up as a read out of bounds where a consumer meets it.
inline bool container_take(dstream* ds) {
  uint8_t* data = nullptr;
  int32_t n = ds_take_packet(ds, &data);
  if (n < 0) return false;
  if (n > 0) {
    volatile uint8_t first = data[0], last = data[n - 1];
    (void)first;
    (void)last;
  }
  return true;
}

inline void container_play(uint8_t settings, const char* path) {
  switch (settings & 3) {
    case 1: player.force_non_interleaved = 1; break;
    case 2:
      player.ignore_index = 1;
      player.force_non_interleaved = 1;
      break;
    case 3: player.ignore_index = 1; break;
    default: break;
  }
  player.verbosity = (settings >> 2) & 3;
  bool in_turn = settings & 0x10;

  if (open_movie(path) != 0) return;
  if (in_turn) {
    bool video = true, audio = true;
    while (video || audio) {
      if (video) video = container_take(player.d_video);
      if (audio) audio = container_take(player.d_audio);
    }
  } else {
    while (container_take(player.d_video)) {}
    while (container_take(player.d_audio)) {}
  }
}
