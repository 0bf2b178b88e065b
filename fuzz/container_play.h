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
#include "playback/video_packets.h"

// Reads the first and the last byte of a packet, so that a short payload shows up as a
// read out of bounds where a consumer meets it.
inline void container_touch(const uint8_t* data, int32_t n) {
  if (n > 0) {
    volatile uint8_t first = data[0], last = data[n - 1];
    (void)first;
    (void)last;
  }
}

// One packet of the queue; false at its end.
inline bool container_take(dstream* ds) {
  uint8_t* data = nullptr;
  int32_t n = ds_take_packet(ds, &data);
  if (n < 0) return false;
  container_touch(data, n);
  return true;
}

// A video packet of the playback loop; in turn, each one is followed by an audio packet
// while the audio queue has any (*audio_left).
inline int32_t container_video_packet(uint8_t* data, int32_t n, void* audio_left) {
  container_touch(data, n);
  bool* audio = static_cast<bool*>(audio_left);
  if (audio && *audio) *audio = container_take(player.d_audio);
  return ICERR_OK;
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
  bool audio = true;
  play_video_packets(container_video_packet, in_turn ? &audio : nullptr);
  while (audio && container_take(player.d_audio)) {}
}
