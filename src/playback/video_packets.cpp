#include "playback/video_packets.h"

#include "base/player_state.h"
#include "demux/demux.h"

namespace {

// A chunk of 0 bytes is handed to the codec with this as its data: only the end-of-stream
// call comes without data.
uint8_t empty_chunk = 0;

}  // namespace

void play_video_packets(video_packet_consumer consume, void* context) {
  uint32_t owed = 0;  // pictures the codec holds back: one per ICERR_DONTDRAW
  for (;;) {
    uint8_t* data = nullptr;
    int32_t n = ds_take_packet(player.d_video, &data);
    if (n < 0) break;
    player.video_format.biSizeImage = uint32_t(n);
    if (!data) data = &empty_chunk;
    if (consume(data, n, context) == ICERR_DONTDRAW) ++owed;
  }
  // The queue is exhausted: ask once for each picture the codec still owes.
  for (; owed > 0; --owed) {
    player.video_format.biSizeImage = 0;
    consume(nullptr, 0, context);
  }
}

void discard_audio_queue() {
  ds_discard_all(player.d_audio);
  player.d_audio->stream_no = -2;
}
