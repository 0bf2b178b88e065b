#include "playback/playback_thread.h"

#include <cstdint>
#include <cstring>

#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "codecs/codec_choice.h"
#include "codecs/driver.h"
#include "codecs/video_decoder.h"
#include "demux/demux.h"
#include "os2/doscalls.h"
#include "playback/display_state.h"
#include "playback/pacing.h"
#include "playback/run_counts.h"
#include "playback/show_frame.h"
#include "playback/video_packets.h"
#include "stream/stream.h"

namespace {

constexpr FOURCC FOURCC_divx_lower = 0x78766964;  // "divx"
constexpr FOURCC FOURCC_dvx1_lower = 0x31787664;  // "dvx1"

void refuse_unsupported_video() {
  if (player.has_video == VIDEO_WIN32) {
    FOURCC handler = player.video_stream_header.fccHandler;
    FOURCC compression = player.video_format.biCompression;
    if (handler == FOURCC_divx_lower || compression == FOURCC_divx_lower ||
        handler == FOURCC_dvx1_lower || compression == FOURCC_dvx1_lower)
      player.has_video = VIDEO_REFUSED;
  }
  if (player.has_video != VIDEO_WIN32) {
    log_printf("Not supported video format :(\n");
    player_exit(1);
  }
}

void choose_and_start_codec() {
  if (!player.video_codec_dll) player.video_codec_dll = video_codec_choose();
  if (player.verbosity != 0)
    log_printf("win32 video codec: '%s' %s%s%s\n", player.video_codec_dll,
               player.codec_yuv ? "[YUV]" : "", player.codec_hack ? "[hack]" : "",
               player.codec_flip ? "[FLIP]" : "");
  if (!player.video_codec_dll) {
    const FOURCC f = player.video_format.biCompression;
    fatal_reason("no codec module decodes this file's video codec %.4s (0x%08X)", fourcc_text(f),
                 unsigned(f));
    player_exit(1);
  }

  uint32_t out = player.video_format.biBitCount == 16 ? OUT_RGB16 : OUT_RGB24;
  if (video_decoder_start(out) != 0) player_exit(1);
  if (player.verbosity != 0) log_printf("INFO: Win32 video codec init OK!\n");
}

void log_video_summary() {
  const AVIStreamHeader& vh = player.video_stream_header;
  const BITMAPINFOHEADER& vf = player.video_format;
  // 32-bit wrap-around arithmetic, done unsigned.
  uint32_t video_bytes =
      uint32_t(player.movie_end) - uint32_t(player.movie_start) - 8u * uint32_t(player.index_count);
  if (player.audio_stream_header.fccType != 0) video_bytes -= player.audio_stream_header.dwLength;
  if (player.verbosity != 0) log_printf("AVI video length=%d\n", int32_t(video_bytes));

  // Only logged: a zero length or scale gives a rate of 0 instead of a division by zero.
  double rate = 0.0;
  if (vh.dwLength != 0 && vh.dwScale != 0)
    rate = (double(video_bytes) / double(vh.dwLength)) * (double(vh.dwRate) / double(vh.dwScale));
  uint32_t video_byte_rate = (rate >= 0.0 && rate < 4294967296.0) ? uint32_t(rate) : 0;

  log_printf("VIDEO:  [%.4s]  %dx%d  %dbpp  %4.2f fps  %5.1f kbps (%4.1f kbyte/s)\n",
             fourcc_text(vf.biCompression), vf.biWidth, video_picture_height(vf),
             int(vf.biBitCount), double(player.fps), double(video_byte_rate) * 0.008,
             double(video_byte_rate) / 1024);
}

void drop_audio() {
  log_printf("Audio: no sound\n");
  log_printf("Freeing %d unused audio chunks\n", player.d_audio->queued_packets);
  discard_audio_queue();
}

void log_initial_delay() {
  if (player.file_layout != LAYOUT_INTERLEAVED && player.file_layout != LAYOUT_NON_INTERLEAVED)
    return;
  uint32_t frames =
      player.audio_stream_header.dwInitialFrames - player.video_stream_header.dwInitialFrames;
  // A frame rate of 0 (a zero scale or rate in the file) gives no delay rather than a
  // division by zero.
  double delay = player.fps != 0.0f ? double(frames) / double(player.fps) : 0.0;
  log_printf("AVI Initial frame delay: %5.3f\n", delay);
  float audio_delay = float(0.0 - delay);
  if (audio_delay == 0.0f) audio_delay = 0.0f;  // never print -0.000
  log_printf("v: audio_delay=%5.3f  buffer_delay=%5.3f  a_pts=%5.3f  a_frame=%5.3f\n",
             double(audio_delay), 0.0, double(player.d_audio->pts), 0.0);
  log_printf("START:  a_pts=%5.3f  v_pts=%5.3f  \n", double(player.d_audio->pts),
             double(player.d_video->pts));
  player.d_video->pts = 0.0f;
  player.d_audio->pts = 0.0f;
}

// One ICM_DECOMPRESS into frame_buffer (data null: the end-of-stream call, biSizeImage 0)
// and the picture on the screen when the codec delivered one. ICERR_DONTDRAW is no error:
// the codec holds the picture back and there is nothing to draw. Returns the codec's answer.
//
// Paced, the picture waits for its time (playback/pacing.h): its slot is the number of
// answers before it that were pictures or errors, which is its packet's place in the
// stream once held-back pictures come out.
int32_t decompress_and_show(uint8_t* data) {
  static uint64_t slot = 0;
  int32_t rc = driver_decompress(ICDECOMPRESS_NOTKEYFRAME, video_decoder_input_format(), data,
                                 &player.output_format, player.frame_buffer);
  run_counts_answer(data != nullptr, rc != ICERR_OK && rc != ICERR_DONTDRAW);
  if (rc == ICERR_OK)
    pacing_show(slot, [] { show_frame(); });
  else if (rc != ICERR_DONTDRAW)
    log_printf("Error decompressing frame, err=%d\n", rc);
  if (rc != ICERR_DONTDRAW) ++slot;
  return rc;
}

// One packet or end-of-stream call of the decode loop; the rest of the time slice is given
// up after each.
int32_t decode_one(uint8_t* data, int32_t, void*) {
  int32_t rc = decompress_and_show(data);
  DosSleep(0);
  return rc;
}

// Once the video has played: a read error that cut the file short fails the run (the
// window still closes as usual first). Whether any picture reached the screen is judged
// when the window closes (show_frame.h), since the last one may still be drawn after this.
void judge_the_movie() {
  if (!player.stream || !stream_read_failed(player.stream)) return;
  log_printf("Playback ended early: the file could not be read to its end\n");
  fatal_detail("%s", std::strerror(player.stream->read_error));
  display_guard guard;
  display.movie_failed = 1;
}

}  // namespace

void playback_thread(ULONG) {
  refuse_unsupported_video();
  choose_and_start_codec();
  log_video_summary();
  drop_audio();
  log_initial_delay();

  play_video_packets(decode_one, nullptr);
  run_counts_movie_ended();
  show_frame_at_end();
  judge_the_movie();
}
