// The player state: one process-wide record of the built-in settings, the results of
// analysing the movie, the AVI records copied from the file, the codec choices and the
// decoder's output description. It exists before main runs, zero-filled apart from the
// defaults below, and is never torn down.
//
// Threads: the main thread writes everything while opening the movie; once the playback
// thread runs, it alone writes the codec fields, codec_input_format, output_format,
// frame_buffer, has_video (refusal only), video_format's biCompression and biSizeImage and
// the reading cursors.
// The main thread then only reads video_format's width and height.
#pragma once

#include <cstdint>

#include "base/avi_records.h"

struct stream;
struct demux;
struct dstream;

// The most bytes of a video format chunk kept behind its 40-byte header: far more than any
// codec's configuration data or a 256-colour palette.
constexpr int32_t VIDEO_FORMAT_EXTRA_MAX = 1 << 20;

// File layouts: how the fill strategies read the movie data.
constexpr int32_t LAYOUT_INTERLEAVED = 3;
constexpr int32_t LAYOUT_NON_INTERLEAVED = 4;
constexpr int32_t LAYOUT_NO_INDEX = 5;

// States of has_video.
constexpr int32_t VIDEO_NONE = 0;     // no video packet made current (the file is not open)
constexpr int32_t VIDEO_WIN32 = 2;    // video to be decoded by a Win32 codec
constexpr int32_t VIDEO_REFUSED = 3;  // a video type the playback thread refuses

// has_audio. Before the file is opened it only asks for the audio stream to be looked for
// (any value but AUDIO_NONE); after opening it is the audio format code, chosen by the
// format tag of wf (audio_format_override, when set, is taken as the code instead). No
// audio is ever decoded: the code steers the log and the open step only.
constexpr int32_t AUDIO_WANTED = 1;  // before opening: look for the audio stream
constexpr int32_t AUDIO_NONE = 0;    // no audio (tag 0, none found, or no codec for it)
constexpr int32_t AUDIO_MPEG = 1;    // MPEG layer 1/2 (tag 0x0050)
constexpr int32_t AUDIO_PCM = 2;     // PCM (tag 0x0001)
constexpr int32_t AUDIO_AC3 = 3;     // AC-3 (tag 0x2000)
constexpr int32_t AUDIO_WIN32 = 4;   // any other tag: a Win32 audio codec file is looked up
constexpr int32_t AUDIO_ALAW = 5;    // A-law (tag 0x0006)
constexpr int32_t AUDIO_GSM = 6;     // GSM 6.10 (tags 0x0031, 0x0032)

// The output format handed to the codec: a bitmap header followed by 40 bytes of room
// that the codec may use and the player never touches.
struct output_format_record : BITMAPINFOHEADER {
  uint8_t room[40];
};
static_assert(sizeof(output_format_record) == 80);

struct player_state {
  // Built-in settings.
  int32_t verbosity = 1;
  int32_t has_audio = AUDIO_WANTED;  // before open: look for audio; after: AUDIO_* code
  int32_t audio_stream_no = -1;
  int32_t video_stream_no = -1;
  float fps = 25.0f;
  int32_t audio_format_override = 0;
  int32_t ignore_index = 0;
  int32_t force_non_interleaved = 0;
  int32_t open_seek_pos = 0;

  // Analysis results.
  struct stream* stream = nullptr;
  struct demux* demux = nullptr;
  struct dstream* d_audio = nullptr;
  struct dstream* d_video = nullptr;
  int32_t file_layout = 0;
  int32_t has_video = VIDEO_NONE;  // VIDEO_*
  FOURCC cur_stream_type = 0;
  MainAVIHeader main_header{};
  AVIStreamHeader video_stream_header{};
  AVIStreamHeader audio_stream_header{};
  BITMAPINFOHEADER video_format{};
  // The bytes of the video "strf" after its 40-byte header (codec configuration data, a
  // palette), as far as the chunk and the file hold them and at most
  // VIDEO_FORMAT_EXTRA_MAX; null and 0 when there are none. Heap (malloc), kept for the run.
  uint8_t* video_format_extra = nullptr;
  int32_t video_format_extra_size = 0;
  WAVEFORMATEX wf{};
  // File offsets are 64-bit so that files beyond 2 GiB can be read; the first "movi" list.
  int64_t movie_start = 0;  // file offset just after the "movi" list type
  int64_t movie_end = 0;    // movie_start + list size - 4
  AVIINDEXENTRY* index_table = nullptr;
  int32_t index_count = 0;
  int64_t index_base = 0;  // added to every dwChunkOffset: 0 or movie_start - 4
  int32_t index_cursor = 0;
  // Per queue: an index entry number (layout 4) or a file offset (layout 5).
  int64_t video_cursor = 0;
  int64_t audio_cursor = 0;

  // Codec choices and decoder output.
  const char* video_codec_dll = nullptr;
  const char* audio_codec_dll = nullptr;
  uint8_t codec_yuv = 0;
  uint8_t codec_hack = 0;
  uint8_t codec_flip = 0;
  const char* driver_dll = nullptr;
  // The input format the codec is given with every message: video_format followed by
  // video_format_extra in one block, its biSize never more than the block holds. Built by
  // the decoder set-up (heap, new[]), kept for the run.
  BITMAPINFOHEADER* codec_input_format = nullptr;
  output_format_record output_format{};
  uint8_t* frame_buffer = nullptr;
};

extern player_state player;
