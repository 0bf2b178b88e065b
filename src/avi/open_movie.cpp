#include "avi/open_movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "avi/avi_parser.h"
#include "avi/file_kind.h"
#include "avi/opendml_index.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"
#include "codecs/codec_tables.h"
#include "demux/avi_reader.h"
#include "demux/demux.h"
#include "demux/demux_avi.h"
#include "stream/stream.h"

namespace {

constexpr FOURCC ID_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FORM_AVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr int32_t INTERLEAVE_DISTANCE = 0x100000;

// Wave format tags that have a code of their own.
constexpr uint16_t WAVE_FORMAT_NONE = 0x0000;  // wf is all zero without an audio format chunk
constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
constexpr uint16_t WAVE_FORMAT_MSNAUDIO = 0x0032;  // GSM 6.10 as well
constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
constexpr uint16_t WAVE_FORMAT_AC3 = 0x2000;

// What the first bytes of the file said, for the words of a failure to find a movie in it.
struct file_head {
  bool read = false;  // false: not readable at an offset (a pipe), nothing to say
  const char* kind = nullptr;
  int64_t size = 0;
  int64_t riff_end = 0;  // where the RIFF length says the file ends
};
file_head opened_head;

void read_file_head(int handle) {
  opened_head = {};
  uint8_t head[512];
  ssize_t n = pread(handle, head, sizeof head, 0);
  struct stat st {};
  if (n < 0 || fstat(handle, &st) != 0) return;
  opened_head.read = true;
  opened_head.size = st.st_size;
  opened_head.kind = file_kind_words(head, size_t(n), st.st_size);
  if (n >= 8)
    opened_head.riff_end =
        8 + int64_t(uint32_t(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24));
}

// The stderr words for a file in which no movie was found, naming what the file is; the
// log keeps its own line. A file that could not be read says so, whatever it holds.
void say_why_no_movie(const char* path) {
  const file_head& h = opened_head;
  if (player.stream && stream_read_failed(player.stream)) {
    fatal_reason("cannot read '%s': %s", path, std::strerror(player.stream->read_error));
    return;
  }
  if (!h.read) return;
  if (h.kind && !*h.kind)
    fatal_reason(
        "'%s' is not an AVI file (its first bytes are not those of one: the player plays AVI only)",
        path);
  else if (h.kind)
    fatal_reason("'%s' is not an AVI file (it is %s: the player plays AVI only)", path, h.kind);
  else if (player.movie_start == 0 && h.size < h.riff_end)
    fatal_reason("'%s' is an AVI file cut short inside its headers (%lld bytes)", path,
                 (long long)h.size);
  else if (player.movie_start == 0)
    fatal_reason("'%s' is an AVI file without movie data", path);
  else
    fatal_reason("'%s' is an AVI file without video frames", path);
}

int32_t audio_code_for_tag(uint16_t tag) {
  switch (tag) {
    case WAVE_FORMAT_NONE: return AUDIO_NONE;
    case WAVE_FORMAT_PCM: return AUDIO_PCM;
    case WAVE_FORMAT_ALAW: return AUDIO_ALAW;
    case WAVE_FORMAT_GSM610:
    case WAVE_FORMAT_MSNAUDIO: return AUDIO_GSM;
    case WAVE_FORMAT_MPEG: return AUDIO_MPEG;
    case WAVE_FORMAT_AC3: return AUDIO_AC3;
    default: return AUDIO_WIN32;
  }
}

// Index offsets count from the start of the file when the first one lies at or behind
// the movie data, else from the "movi" list type.
void choose_index_base() {
  if (player.index_count <= 0) return;
  if (player.movie_start <= int64_t(player.index_table[0].dwChunkOffset))
    player.index_base = 0;
  else
    player.index_base = player.movie_start - 4;
  if (player.verbosity != 0) log_printf("AVI index offset: %lld\n", (long long)player.index_base);
}

void set_non_interleaved(demux* d, int64_t audio_pos, int64_t video_pos) {
  int64_t distance = audio_pos - video_pos;
  if (distance < 0) distance = -distance;
  if (player.force_non_interleaved || distance > INTERLEAVE_DISTANCE) {
    log_printf("Detected NON-INTERLEAVED AVI file-format!\n");
    player.file_layout = LAYOUT_NON_INTERLEAVED;
    d->layout = LAYOUT_NON_INTERLEAVED;
  }
}

void choose_layout(demux* d, const char* path) {
  const avi_reader& r = *d->reader;
  if (player.index_count > 0) {
    int32_t audio_pos = -1, video_pos = -1;
    for (int32_t i = 0; i < player.index_count && (audio_pos == -1 || video_pos == -1); ++i) {
      const AVIINDEXENTRY& e = player.index_table[i];
      dstream* ds = demux_avi_stream_for_chunk(d, e.ckid);
      // The distance is taken in 32 bits, as the index's offsets are.
      int32_t pos =
          static_cast<int32_t>(static_cast<uint32_t>(player.index_base) + e.dwChunkOffset);
      if (ds == d->audio && audio_pos == -1) audio_pos = pos;
      if (ds == d->video && video_pos == -1) video_pos = pos;
    }
    if (video_pos == -1) {
      log_printf("AVI_NI: missing video stream!? contact the author, it may be a bug :(\n");
      say_why_no_movie(path);
      player_exit(1);
    }
    if (audio_pos == -1) {
      log_printf("AVI_NI: No audio stream found -> nosound\n");
      player.has_audio = AUDIO_NONE;
      return;
    }
    set_non_interleaved(d, int64_t(wrap_sub(audio_pos, video_pos)), 0);
  } else if (!r.video_index.empty()) {
    // An OpenDML file without idx1: its own index tells where the streams start.
    if (!r.audio_index.empty()) set_non_interleaved(d, r.audio_index[0].pos, r.video_index[0].pos);
  } else if (player.force_non_interleaved) {
    log_printf("Using NON-INTERLEAVED Broken AVI file-format!\n");
    d->layout = LAYOUT_NO_INDEX;
    player.audio_cursor = player.movie_start;
    player.video_cursor = player.movie_start;
  }
}

// Non-interleaved data of several parts whose video has no sound OpenDML index: idx1 only
// reaches the first part, so each queue reads the parts in file order instead.
void read_parts_without_index(demux* d) {
  if (d->layout != LAYOUT_NON_INTERLEAVED || !d->reader->opendml || !d->reader->video_index.empty())
    return;
  log_printf("OpenDML: no usable index of the video stream, reading the parts in file order\n");
  d->layout = LAYOUT_NO_INDEX;
  player.audio_cursor = player.movie_start;
  player.video_cursor = player.movie_start;
}

void classify_audio() {
  if (player.audio_format_override != 0)
    player.has_audio = player.audio_format_override;
  else if (player.has_audio != AUDIO_NONE)
    player.has_audio = audio_code_for_tag(player.wf.wFormatTag);
  if (player.verbosity != 0) log_printf("detected AVI audio format: %d\n", player.has_audio);

  if (player.has_audio == AUDIO_WIN32) {
    if (!player.audio_codec_dll) player.audio_codec_dll = audio_codec_for_tag();
    if (!player.audio_codec_dll) player.has_audio = AUDIO_NONE;
    if (player.verbosity != 0) log_printf("win32 audio codec: '%s'\n", player.audio_codec_dll);
  }
}

}  // namespace

int32_t open_movie(const char* path) {
  // Opening never blocks (a FIFO without a writer would wait for one for ever); reads then
  // block as usual, and such a FIFO reads as an empty file.
  int handle = path ? ::open(path, O_RDONLY | O_NONBLOCK) : -1;
  int open_error = errno;
  if (handle >= 0) fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  // A folder opens for reading but is no file: it fails like one that is not there.
  if (handle >= 0 && fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(handle);
    handle = -1;
    open_error = EISDIR;
  }
  if (handle < 0) {
    if (path) {
      log_printf("File not found: '%s'\n", path);
      fatal_reason("cannot open '%s': %s", path, std::strerror(open_error));
    } else {
      log_printf("File not found: '%s'\n", "(null)");  // as the log writes a null text
      fatal_detail("no file was named: moravel FILE.avi");
    }
    return 1;
  }
  // The walk and the index seek in the file: a pipe or a FIFO reads as a file with no movie.
  if (lseek(handle, 0, SEEK_CUR) < 0)
    fatal_reason("'%s' is not a file the player can seek in: it needs a file, not a pipe", path);
  read_file_head(handle);
  player.stream = stream_create(handle, 0);
  stream_clear_end(player.stream);
  demux* d = demux_create(player.stream, LAYOUT_INTERLEAVED, player.audio_stream_no,
                          player.video_stream_no);
  player.demux = d;
  stream_seek(d->stream, player.open_seek_pos);

  if (static_cast<FOURCC>(stream_get_le32(d->stream)) == ID_RIFF) {
    stream_get_le32(d->stream);  // RIFF length: the walk goes to the end of the file anyway
    if (static_cast<FOURCC>(stream_get_le32(d->stream)) == FORM_AVI) {
      log_printf("Detected AVI file format!\n");
      player.file_layout = LAYOUT_INTERLEAVED;
    } else {
      log_printf("Unknown video format.\n");
      say_why_no_movie(path);
      player_exit(1);
    }
  }
  player.d_audio = d->audio;
  player.d_video = d->video;

  parse_avi_chunks(player.ignore_index);
  opendml_read_index(player.ignore_index);
  stream_clear_end(d->stream);
  stream_seek(d->stream, player.movie_start);
  player.index_cursor = 0;
  player.video_cursor = player.audio_cursor = 0;
  choose_index_base();
  d->data_end = player.movie_end;
  choose_layout(d, path);
  read_parts_without_index(d);

  if (!ds_fill_buffer(player.d_video)) {
    log_printf("AVI: missing video stream!? contact the author, it may be a bug :(\n");
    say_why_no_movie(path);
    player_exit(1);
  }
  player.has_video = VIDEO_WIN32;

  classify_audio();
  if (player.has_audio != AUDIO_NONE) {
    if (player.verbosity != 0)
      log_printf("AVI: Searching for audio stream (id:%d)\n", player.d_audio->stream_no);
    if (!ds_fill_buffer(player.d_audio)) {
      log_printf("AVI: No Audio stream found...  ->nosound\n");
      player.has_audio = AUDIO_NONE;
    }
  }

  const AVIStreamHeader& h = player.video_stream_header;
  player.fps = h.dwScale ? static_cast<float>(double(h.dwRate) / double(h.dwScale)) : 0.0f;
  if (player.verbosity != 0)
    log_printf("file successfully opened (has_audio=%d has_video=%d)\n", player.has_audio,
               player.has_video);
  return 0;
}

void movie_reset() {
  demux_free(player.demux);
  if (player.stream) {
    ::close(player.stream->handle);
    std::free(player.stream);
  }
  std::free(player.index_table);
  std::free(player.video_format_extra);
  delete[] reinterpret_cast<uint8_t*>(player.codec_input_format);
  player = player_state{};
  demux_avi_reset_timing();
}
