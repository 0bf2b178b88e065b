#include "avi/avi_parser.h"

#include <cstdlib>
#include <cstring>

#include "avi/avi_dump.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"
#include "demux/demux.h"
#include "demux/opendml_parts.h"
#include "stream/stream.h"

namespace {

constexpr FOURCC ID_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC ID_MOVI = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC ID_AVIH = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC ID_STRH = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC ID_STRF = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC ID_IDX1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr FOURCC ID_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FORM_AVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr FOURCC ID_DMLH = mmioFOURCC('d', 'm', 'l', 'h');
constexpr FOURCC ID_INDX = mmioFOURCC('i', 'n', 'd', 'x');
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0;
constexpr int32_t SUPER_INDEX_HEADER = 24;
constexpr int32_t SUPER_INDEX_ENTRY = 16;
constexpr FOURCC TYPE_VIDS = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC TYPE_AUDS = mmioFOURCC('a', 'u', 'd', 's');

// A header record takes at most its own size; the length is compared unsigned.
int32_t clamp_unsigned(int32_t length, uint32_t record_size) {
  return static_cast<uint32_t>(length) >= record_size ? static_cast<int32_t>(record_size) : length;
}

// Skips count bytes; false when the end of the file came first (a seek beyond the last
// page, or a read-through that ran out), so that the walk ends there instead of reading
// whatever the stream was left on as further header chunks.
bool skip_reaches(stream* s, int64_t count) {
  int64_t target = stream_position(s) + count;
  stream_skip_bytes(s, count);
  return int64_t(stream_position(s)) >= target;
}

// Keeps the bytes of a video format chunk of `length` behind its 40-byte header, which a
// codec reads as part of the format (configuration data, a palette): as many as the chunk
// and the rest of the file hold, at most VIDEO_FORMAT_EXTRA_MAX. A later video format
// replaces them, as it replaces video_format. A length of 2^31 or more keeps nothing: the
// walk goes on behind the header, as for the other records.
void keep_video_format_extra(stream* s, int32_t length, int32_t* rest) {
  std::free(player.video_format_extra);
  player.video_format_extra = nullptr;
  player.video_format_extra_size = 0;
  if (length <= int32_t(sizeof(BITMAPINFOHEADER))) return;  // negative lengths too
  int32_t n = length - int32_t(sizeof(BITMAPINFOHEADER));
  if (n > VIDEO_FORMAT_EXTRA_MAX) n = VIDEO_FORMAT_EXTRA_MAX;
  if (n > stream_bytes_left(s)) n = static_cast<int32_t>(stream_bytes_left(s));
  if (n <= 0) return;
  player.video_format_extra = static_cast<uint8_t*>(std::calloc(size_t(n), 1));
  if (!player.video_format_extra) {
    log_printf("Reading video format: out of memory\n");
    player_exit(1);
  }
  player.video_format_extra_size = n;
  stream_get_bytes(s, player.video_format_extra, n);  // what the file fails to give stays 0
  *rest = wrap_sub(*rest, n);
}

void load_index(stream* s, int32_t length, int32_t* rest) {
  player.index_count = length >> 4;
  // An index holds no more entries than the rest of the file can supply.
  int64_t in_file = stream_bytes_left(s) / 16;
  if (player.index_count > in_file) player.index_count = static_cast<int32_t>(in_file);
  if (player.verbosity >= 1)
    log_printf("Reading INDEX block, %d chunks for %d frames\n", player.index_count,
               int32_t(player.main_header.dwTotalFrames));
  std::free(player.index_table);
  player.index_table = nullptr;
  if (player.index_count > 0) {
    player.index_table =
        static_cast<AVIINDEXENTRY*>(std::calloc(size_t(player.index_count), sizeof(AVIINDEXENTRY)));
    if (!player.index_table) {
      log_printf("Reading INDEX block: out of memory\n");
      player_exit(1);
    }
  }
  int32_t n = static_cast<int32_t>(int64_t(player.index_count) * 16);
  stream_get_bytes(s, player.index_table, n);
  *rest = wrap_sub(*rest, n);
  if (player.verbosity >= 2) log_index();
}

// Where the movie data ends, for a "movi" list of this length whose type was just read.
// A writer that never finished the file leaves a placeholder no finished list holds:
// 0 or 4 (an empty list) with chunk data behind it, or 2^31 and more (0xFFFFFFFF from a
// killed ffmpeg or one writing to a pipe). The data then ends where the file ends. Any
// other length keeps its meaning, also one that runs past the end of a truncated file.
// In a file under 2 GiB the end is the 32-bit sum of a 32-bit reader, wrap included. In a
// larger file it is the true offset, and a length of 2^31 or more other than 0xFFFFFFFF
// that the file holds is a list of 2 to 4 GiB, not a placeholder.
int64_t movie_list_end(const stream* s, int32_t list_length) {
  const int64_t start = stream_position(s);
  const int64_t file_size = stream_file_size(s);
  const bool placeholder =
      list_length < 0 || ((list_length == 0 || list_length == 4) && stream_bytes_left(s) >= 8);
  if (file_size <= INT32_MAX)
    return placeholder ? file_size
                       : wrap_add(static_cast<int32_t>(start), wrap_sub(list_length, 4));
  const int64_t unsigned_end = start + int64_t(static_cast<uint32_t>(list_length)) - 4;
  if (list_length < 0 && list_length != -1 && unsigned_end <= file_size) return unsigned_end;
  return placeholder ? file_size : unsigned_end;
}

// The "indx" super index of the stream last declared: where that stream's standard index
// chunks lie, kept for open_movie to read once the walk is over. Other kinds of "indx"
// are left alone. No more entries are kept than the chunk and the file hold.
void load_super_index(stream* s, int32_t length, int32_t stream_no, int32_t* rest) {
  if (length < SUPER_INDEX_HEADER || stream_no < 0) return;
  int32_t longs_per_entry = stream_get_le16(s);
  stream_get_byte(s);  // sub-type
  int32_t type = stream_get_byte(s);
  uint32_t in_use = static_cast<uint32_t>(stream_get_le32(s));
  for (int k = 0; k < 4; ++k) stream_get_le32(s);  // chunk id and reserved words
  *rest = wrap_sub(*rest, SUPER_INDEX_HEADER);
  if (type != AVI_INDEX_OF_INDEXES || longs_per_entry != 4) return;
  int64_t n = (length - SUPER_INDEX_HEADER) / SUPER_INDEX_ENTRY;
  if (int64_t(in_use) < n) n = in_use;
  if (stream_bytes_left(s) / SUPER_INDEX_ENTRY < n) n = stream_bytes_left(s) / SUPER_INDEX_ENTRY;
  std::vector<odml_super_entry>& super = player.demux->odml->super_index;
  for (int64_t k = 0; k < n; ++k) {
    uint64_t offset = static_cast<uint32_t>(stream_get_le32(s));
    offset |= uint64_t(static_cast<uint32_t>(stream_get_le32(s))) << 32;
    uint32_t size = static_cast<uint32_t>(stream_get_le32(s));
    stream_get_le32(s);  // duration
    super.push_back({stream_no, offset > uint64_t(INT64_MAX) ? -1 : int64_t(offset), size});
  }
  *rest = wrap_sub(*rest, static_cast<int32_t>(n * SUPER_INDEX_ENTRY));
}

// A "RIFF" chunk inside the file: an OpenDML "AVIX" part is entered (its movie data is
// part of the movie), any other is skipped whole as before. True when entered.
bool enter_avix_part(stream* s) {
  int64_t behind_length = stream_position(s);
  if (static_cast<FOURCC>(stream_get_le32(s)) == FORM_AVIX && !stream_at_end(s)) {
    player.demux->odml->opendml = true;
    return true;
  }
  stream_clear_end(s);
  stream_seek(s, behind_length);
  return false;
}

}  // namespace

void parse_avi_chunks(int32_t ignore_index) {
  demux* d = player.demux;
  stream* s = d->stream;
  int32_t stream_counter = -1;
  AVIStreamHeader scratch;
  player.index_count = 0;
  opendml_parts* odml = d->odml;
  int64_t part_riff_pos = 0;  // where the part being walked starts

  for (;;) {
    FOURCC id = static_cast<FOURCC>(stream_get_le32(s));
    if (stream_at_end(s)) return;

    if (id == ID_LIST) {
      int32_t size = wrap_sub(stream_get_le32(s), 4);
      FOURCC type = static_cast<FOURCC>(stream_get_le32(s));
      if (player.verbosity >= 2) log_printf("LIST %.4s  len=%d\n", fourcc_text(type), size);
      if (type != ID_MOVI) continue;  // enter the list: its chunks follow as top-level ones
      int64_t start = stream_position(s);
      avi_part part = {part_riff_pos, start, movie_list_end(s, wrap_add(size, 4))};
      if (part_riff_pos == 0) {
        player.movie_start = part.movie_start;
        player.movie_end = part.movie_end;
        if (player.verbosity >= 1)
          log_printf("Found movie at 0x%llX - 0x%llX\n", log_offset(player.movie_start),
                     log_offset(player.movie_end));
        if (odml->parts.empty())
          odml->parts.push_back(part);
        else
          odml->parts[0] = part;
      } else {
        odml->parts.push_back(part);
        if (player.verbosity >= 1)
          log_printf("Found OpenDML part %d (RIFF AVIX at 0x%llX), movie at 0x%llX - 0x%llX\n",
                     int32_t(odml->parts.size()), log_offset(part_riff_pos),
                     log_offset(part.movie_start), log_offset(part.movie_end));
      }
      // A list of 2 to 4 GiB, which 32 bits cannot skip, is skipped in full.
      int64_t skip = round_even(size);
      int64_t length = part.movie_end - start;
      if (skip < 0 && length == int64_t(static_cast<uint32_t>(size)))
        skip = (length + 1) & ~int64_t(1);
      // A further part's movie data that ends the file is the normal end of the walk.
      if (part_riff_pos != 0 && part.movie_end == stream_file_size(s)) return;
      if (!skip_reaches(s, skip)) return;
      continue;
    }

    int32_t length = stream_get_le32(s);
    if (player.verbosity >= 2) log_printf("CHUNK %.4s  len=%d\n", fourcc_text(id), length);
    if (id == ID_RIFF) {
      int64_t riff_pos = stream_position(s) - 8;
      if (enter_avix_part(s)) {
        part_riff_pos = riff_pos;
        continue;
      }
    }
    int32_t rest = round_even(length);
    int32_t n = 0;

    if (id == ID_AVIH) {
      n = clamp_unsigned(length, sizeof(MainAVIHeader));
      stream_get_bytes(s, &player.main_header, n);
      rest = wrap_sub(rest, n);
      if (player.verbosity != 0) log_main_header(player.main_header);
    } else if (id == ID_STRH) {
      n = clamp_unsigned(length, sizeof(AVIStreamHeader));
      std::memset(&scratch, 0, sizeof scratch);
      stream_get_bytes(s, &scratch, n);
      rest = wrap_sub(rest, n);
      if (scratch.fccType == TYPE_VIDS) player.video_stream_header = scratch;
      if (scratch.fccType == TYPE_AUDS) player.audio_stream_header = scratch;
      player.cur_stream_type = scratch.fccType;
      if (player.verbosity >= 1) log_stream_header(scratch);
      stream_counter += 1;
    } else if (id == ID_STRF && player.cur_stream_type == TYPE_VIDS) {
      n = clamp_unsigned(length, sizeof(BITMAPINFOHEADER));
      stream_get_bytes(s, &player.video_format, n);
      rest = wrap_sub(rest, n);
      keep_video_format_extra(s, length, &rest);
      if (d->video->stream_no == -1) d->video->stream_no = stream_counter;
    } else if (id == ID_STRF && player.cur_stream_type == TYPE_AUDS) {
      // Compared signed and after rounding: the pad byte of an odd chunk is copied too,
      // and a negative rest copies nothing and leaves 0.
      n = rest >= int32_t(sizeof(WAVEFORMATEX)) ? int32_t(sizeof(WAVEFORMATEX)) : rest;
      // The line's second number is a constant 20 of the log's text, not a size: the copy
      // takes n bytes, at most sizeof(WAVEFORMATEX).
      if (player.verbosity >= 2) log_printf("found 'wf', %d bytes of %d\n", rest, 20);
      stream_get_bytes(s, &player.wf, n);
      rest = wrap_sub(rest, n);
      if (player.verbosity >= 1) log_wave_format(player.wf);
      if (d->audio->stream_no == -1) d->audio->stream_no = stream_counter;
    } else if (id == ID_IDX1 && ignore_index == 0) {
      load_index(s, length, &rest);
    } else if (id == ID_DMLH && length >= 4) {
      odml->dmlh_frames = static_cast<uint32_t>(stream_get_le32(s));
      odml->has_dmlh = true;
      rest = wrap_sub(rest, 4);
    } else if (id == ID_INDX && ignore_index == 0) {
      load_super_index(s, length, stream_counter, &rest);
    }

    if (rest > 0) {
      if (!skip_reaches(s, rest)) return;
    } else if (rest < 0) {
      log_printf("WARNING!!! chunksize=%d  (id=%.4s)\n", rest, fourcc_text(id));
    } else if (id == 0 && length == 0 && player.verbosity < 2) {
      // A run of empty chunks with id 0 (the zeros a capture program leaves in a file it
      // allocated ahead) asks nothing of the walk: step over it a block at a time.
      stream_skip_zero_units(s, 8);
    }
  }
}
