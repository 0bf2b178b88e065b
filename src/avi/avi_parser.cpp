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
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 1;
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
// The file's size is learned once per walk (file_size), not once per list.
int64_t movie_list_end(const stream* s, int32_t list_length, int64_t file_size) {
  const int64_t start = stream_position(s);
  const bool placeholder =
      list_length < 0 || ((list_length == 0 || list_length == 4) && file_size - start >= 8);
  if (file_size <= INT32_MAX)
    return placeholder ? file_size
                       : wrap_add(static_cast<int32_t>(start), wrap_sub(list_length, 4));
  const int64_t unsigned_end = start + int64_t(static_cast<uint32_t>(list_length)) - 4;
  if (list_length < 0 && list_length != -1 && unsigned_end <= file_size) return unsigned_end;
  return placeholder ? file_size : unsigned_end;
}

// The "indx" super index of the stream last declared: where that stream's standard index
// chunks lie, kept for open_movie to read once the walk is over; an "indx" that holds the
// chunks itself is kept as the one standard index. One that cannot be used is noted as
// dropped, with why, for the index's warning. No more entries are kept than the chunk and
// the file hold.
void load_super_index(stream* s, int32_t length, int32_t stream_no, int32_t* rest) {
  if (stream_no < 0) return;
  opendml_parts& odml = *player.demux->odml;
  const int64_t chunk_at = stream_position(s) - 8;
  auto drop = [&](const char* what) { odml.super_faults.push_back({stream_no, what, chunk_at}); };
  if (length < SUPER_INDEX_HEADER) return drop("super index shorter than its header");
  int32_t longs_per_entry = stream_get_le16(s);
  stream_get_byte(s);  // sub-type
  int32_t type = stream_get_byte(s);
  uint32_t in_use = static_cast<uint32_t>(stream_get_le32(s));
  for (int k = 0; k < 4; ++k) stream_get_le32(s);  // chunk id and reserved words
  *rest = wrap_sub(*rest, SUPER_INDEX_HEADER);
  // An "indx" that is itself a standard index (the chunks of the stream, not where its
  // standard indexes lie) is read as one, where it stands, once the walk is over.
  if (type == AVI_INDEX_OF_CHUNKS) {
    odml.super_index.push_back({stream_no, chunk_at, static_cast<uint32_t>(length), in_use});
    return;
  }
  if (type != AVI_INDEX_OF_INDEXES) return drop("super index of an unknown type");
  if (longs_per_entry != 4) return drop("super index entries are not 4 longs");
  int64_t n = (length - SUPER_INDEX_HEADER) / SUPER_INDEX_ENTRY;
  if (int64_t(in_use) < n) n = in_use;
  if (stream_bytes_left(s) / SUPER_INDEX_ENTRY < n) n = stream_bytes_left(s) / SUPER_INDEX_ENTRY;
  if (n == 0) return drop("super index holds no entries");
  for (int64_t k = 0; k < n; ++k) {
    uint64_t offset = static_cast<uint32_t>(stream_get_le32(s));
    offset |= uint64_t(static_cast<uint32_t>(stream_get_le32(s))) << 32;
    uint32_t size = static_cast<uint32_t>(stream_get_le32(s));
    uint32_t duration = static_cast<uint32_t>(stream_get_le32(s));
    odml.super_index.push_back(
        {stream_no, offset > uint64_t(INT64_MAX) ? -1 : int64_t(offset), size, duration});
  }
  *rest = wrap_sub(*rest, static_cast<int32_t>(n * SUPER_INDEX_ENTRY));
}

// What one walk through the chunks knows, shared by the chunk handlers.
struct walk_state {
  demux* d;
  stream* s;
  opendml_parts* odml;
  int32_t ignore_index;
  int64_t file_size;  // as the walk starts
  int32_t stream_counter = -1;
  AVIStreamHeader scratch{};
  int64_t part_riff_pos = 0;  // where the part being walked starts
  int64_t part_end = -1;      // where its RIFF chunk ends by its length; -1: not known
  int64_t resumed_at = -1;    // the part end the walk last went on from
  FOURCC id = 0;              // the chunk being handled
  int32_t length = 0;
  int32_t rest = 0;  // bytes of the chunk still to be skipped
};

enum class walk_step { go_on, end };

// Reads n bytes of the chunk into a record and counts them off the rest.
void copy_record(walk_state& w, void* record, int32_t n) {
  stream_get_bytes(w.s, record, n);
  w.rest = wrap_sub(w.rest, n);
}

walk_step read_main_header(walk_state& w) {
  copy_record(w, &player.main_header, clamp_unsigned(w.length, sizeof(MainAVIHeader)));
  if (player.verbosity != 0) log_main_header(player.main_header);
  return walk_step::go_on;
}

walk_step read_stream_header(walk_state& w) {
  std::memset(&w.scratch, 0, sizeof w.scratch);
  copy_record(w, &w.scratch, clamp_unsigned(w.length, sizeof(AVIStreamHeader)));
  if (w.scratch.fccType == TYPE_VIDS) player.video_stream_header = w.scratch;
  if (w.scratch.fccType == TYPE_AUDS) player.audio_stream_header = w.scratch;
  player.cur_stream_type = w.scratch.fccType;
  if (player.verbosity >= 1) log_stream_header(w.scratch);
  w.stream_counter += 1;
  return walk_step::go_on;
}

void read_video_format(walk_state& w) {
  copy_record(w, &player.video_format, clamp_unsigned(w.length, sizeof(BITMAPINFOHEADER)));
  keep_video_format_extra(w.s, w.length, &w.rest);
  if (w.d->video->stream_no == -1) w.d->video->stream_no = w.stream_counter;
}

void read_audio_format(walk_state& w) {
  // Compared signed and after rounding: the pad byte of an odd chunk is copied too, and a
  // negative rest copies nothing and leaves 0.
  int32_t n = w.rest >= int32_t(sizeof(WAVEFORMATEX)) ? int32_t(sizeof(WAVEFORMATEX)) : w.rest;
  // The line's second number is a constant 20 of the log's text, not a size: the copy
  // takes n bytes, at most sizeof(WAVEFORMATEX).
  if (player.verbosity >= 2) log_printf("found 'wf', %d bytes of %d\n", w.rest, 20);
  copy_record(w, &player.wf, n);
  if (player.verbosity >= 1) log_wave_format(player.wf);
  if (w.d->audio->stream_no == -1) w.d->audio->stream_no = w.stream_counter;
}

// A format belongs to the stream of the last stream header; other kinds are skipped.
walk_step read_stream_format(walk_state& w) {
  if (player.cur_stream_type == TYPE_VIDS) read_video_format(w);
  if (player.cur_stream_type == TYPE_AUDS) read_audio_format(w);
  return walk_step::go_on;
}

walk_step read_index(walk_state& w) {
  if (w.ignore_index == 0) load_index(w.s, w.length, &w.rest);
  return walk_step::go_on;
}

walk_step read_opendml_header(walk_state& w) {
  if (w.length < 4) return walk_step::go_on;
  w.odml->dmlh_frames = static_cast<uint32_t>(stream_get_le32(w.s));
  w.odml->has_dmlh = true;
  w.rest = wrap_sub(w.rest, 4);
  return walk_step::go_on;
}

walk_step read_super_index(walk_state& w) {
  if (w.ignore_index == 0) load_super_index(w.s, w.length, w.stream_counter, &w.rest);
  return walk_step::go_on;
}

// A "RIFF" chunk inside the file: an OpenDML "AVIX" part is entered (its movie data is
// part of the movie), any other is skipped whole as before.
walk_step enter_part(walk_state& w) {
  int64_t behind_length = stream_position(w.s);
  if (static_cast<FOURCC>(stream_get_le32(w.s)) == FORM_AVIX && !stream_at_end(w.s)) {
    w.odml->opendml = true;
    w.part_riff_pos = behind_length - 8;
    w.part_end = behind_length + int64_t(static_cast<uint32_t>(w.length));
    w.rest = 0;
    return walk_step::go_on;
  }
  stream_clear_end(w.s);
  stream_seek(w.s, behind_length);
  return walk_step::go_on;
}

// True when the movie data lies in the file and has room for a chunk header at least.
bool holds_a_chunk(const avi_part& part, int64_t file_size) {
  return part.movie_end <= file_size && part.movie_end - part.movie_start >= 8;
}

// Notes the movie data of the list just entered: the first part's is the movie's, and a
// later list of that part replaces it when it holds a chunk (one that holds none or runs
// past the end of the file, as stray data behind the RIFF chunk may, is passed over with a
// warning); each further part's is added.
void note_movie_list(walk_state& w, const avi_part& part) {
  std::vector<avi_part>& parts = w.odml->parts;
  if (w.part_riff_pos == 0 && !parts.empty() && !holds_a_chunk(part, w.file_size)) {
    log_printf(
        "WARNING! movie list at 0x%llX holds no chunk in the file, movie at 0x%llX - "
        "0x%llX kept\n",
        log_offset(part.movie_start - 12), log_offset(player.movie_start),
        log_offset(player.movie_end));
    return;
  }
  if (w.part_riff_pos == 0) {
    player.movie_start = part.movie_start;
    player.movie_end = part.movie_end;
    if (player.verbosity >= 1)
      log_printf("Found movie at 0x%llX - 0x%llX\n", log_offset(player.movie_start),
                 log_offset(player.movie_end));
    if (parts.empty())
      parts.push_back(part);
    else
      parts[0] = part;
    return;
  }
  parts.push_back(part);
  if (player.verbosity >= 1)
    log_printf("Found OpenDML part %d (RIFF AVIX at 0x%llX), movie at 0x%llX - 0x%llX\n",
               int32_t(parts.size()), log_offset(w.part_riff_pos), log_offset(part.movie_start),
               log_offset(part.movie_end));
}

// True when the header of a "RIFF AVIX" part starts at pos; leaves the stream at `back`.
bool avix_part_at(stream* s, int64_t pos, int64_t back) {
  stream_seek(s, pos);
  bool riff = static_cast<FOURCC>(stream_get_le32(s)) == ID_RIFF;
  stream_get_le32(s);
  bool avix = riff && static_cast<FOURCC>(stream_get_le32(s)) == FORM_AVIX;
  stream_clear_end(s);
  stream_seek(s, back);
  return avix;
}

// A movie list that runs past the end of its part's RIFF chunk, where the next part's
// header starts, would hide that part and its frames from the walk: its movie data ends
// with its part. Only a list that reaches a "RIFF AVIX" header this way is cut.
void cut_at_part_end(walk_state& w, avi_part* part) {
  const int64_t end = w.part_end;
  if (end <= part->movie_start || part->movie_end <= end || end + 12 > w.file_size) return;
  if (!avix_part_at(w.s, end, part->movie_start)) return;
  log_printf(
      "OpenDML: WARNING! movie list at 0x%llX runs past its part's end (0x%llX), cut there\n",
      log_offset(part->movie_start - 12), log_offset(end));
  part->movie_end = end;
}

// A list: any but "movi" is entered (its chunks follow as top-level ones); "movi" is noted
// and skipped.
walk_step walk_list(walk_state& w) {
  stream* s = w.s;
  int32_t size = wrap_sub(stream_get_le32(s), 4);
  FOURCC type = static_cast<FOURCC>(stream_get_le32(s));
  if (player.verbosity >= 2) log_printf("LIST %.4s  len=%d\n", fourcc_text(type), size);
  if (type != ID_MOVI) return walk_step::go_on;
  int64_t start = stream_position(s);
  avi_part part = {w.part_riff_pos, start, movie_list_end(s, wrap_add(size, 4), w.file_size)};
  const int64_t listed_end = part.movie_end;
  cut_at_part_end(w, &part);
  note_movie_list(w, part);
  // A list of 2 to 4 GiB, which 32 bits cannot skip, is skipped in full.
  int64_t skip = round_even(size);
  int64_t length = part.movie_end - start;
  if ((skip < 0 && length == int64_t(static_cast<uint32_t>(size))) || part.movie_end != listed_end)
    skip = (length + 1) & ~int64_t(1);
  // A further part's movie list whose length is a placeholder (its data then ends where the
  // file ends) ends the walk; one whose length ends it exactly is skipped like any other,
  // and so ends the walk as the first part's does.
  const int64_t listed = start + int64_t(static_cast<uint32_t>(size));
  if (w.part_riff_pos != 0 && part.movie_end == w.file_size && listed != w.file_size)
    return walk_step::end;
  return skip_reaches(s, skip) ? walk_step::go_on : walk_step::end;
}

// Skips what the handler left of the chunk.
walk_step finish_chunk(walk_state& w) {
  const int64_t skip = rest_to_skip(w.rest, stream_position(w.s), w.file_size);
  if (skip > 0) return skip_reaches(w.s, skip) ? walk_step::go_on : walk_step::end;
  if (w.rest < 0) {
    log_printf("WARNING!!! chunksize=%d  (id=%.4s)\n", w.rest, fourcc_text(w.id));
  } else if (w.id == 0 && w.length == 0 && player.verbosity < 2) {
    // A run of empty chunks with id 0 (the zeros a capture program leaves in a file it
    // allocated ahead) asks nothing of the walk: step over it a block at a time.
    stream_skip_zero_units(w.s, 8);
  }
  return walk_step::go_on;
}

// The handler of each chunk id the walk reads more of than its header; a list's handler
// reads its own header, every other chunk's header is read for it. Any other id is skipped.
struct chunk_handler {
  FOURCC id;
  bool list;
  walk_step (*handle)(walk_state& w);
};
constexpr chunk_handler CHUNK_HANDLERS[] = {
    {ID_LIST, true, walk_list},
    {ID_RIFF, false, enter_part},
    {ID_AVIH, false, read_main_header},
    {ID_STRH, false, read_stream_header},
    {ID_STRF, false, read_stream_format},
    {ID_IDX1, false, read_index},
    {ID_DMLH, false, read_opendml_header},
    {ID_INDX, false, read_super_index},
};

const chunk_handler* handler_for(FOURCC id) {
  for (const chunk_handler& h : CHUNK_HANDLERS)
    if (h.id == id) return &h;
  return nullptr;
}

// Every step of the walk starts behind the headers it has read. A step that would start
// before them (a part cut short inside its header, where the seek back behind it lands on
// the start of the file's last page) would walk the same chunks again, for ever: the file
// is damaged, and the run ends here.
void refuse_coming_back(int64_t at, int64_t reached) {
  if (at >= reached) return;
  log_printf("AVI: damaged file: the chunk walk came back to 0x%llX from 0x%llX\n", log_offset(at),
             log_offset(reached));
  player_exit(1);
}

// One step of the walk: reads a chunk's header and hands the chunk to its handler.
walk_step walk_one_chunk(walk_state& w, int64_t* reached) {
  refuse_coming_back(stream_position(w.s), *reached);
  w.id = static_cast<FOURCC>(stream_get_le32(w.s));
  if (stream_at_end(w.s)) return walk_step::end;
  const chunk_handler* h = handler_for(w.id);
  if (!h || !h->list) {
    w.length = stream_get_le32(w.s);
    if (player.verbosity >= 2) log_printf("CHUNK %.4s  len=%d\n", fourcc_text(w.id), w.length);
    w.rest = round_even(w.length);
  }
  *reached = stream_position(w.s);
  if (h && h->handle(w) == walk_step::end) return walk_step::end;
  if (h && h->list) return walk_step::go_on;
  return finish_chunk(w);
}

// The walk ended behind the end of the part it was in, by that part's RIFF length (a
// damaged length inside the part led it past the next part's header): when a "RIFF AVIX"
// header starts there, the walk goes on with that part, once per part. Else it ends.
bool resume_at_part_end(walk_state& w, int64_t* reached) {
  const int64_t end = w.part_end;
  if (end < 0 || end == w.resumed_at || *reached <= end || end + 12 > w.file_size) return false;
  w.resumed_at = end;
  stream_clear_end(w.s);
  if (!avix_part_at(w.s, end, end)) {
    w.s->at_end = 1;  // the walk ends at the end of the file, as it would have
    return false;
  }
  log_printf("OpenDML: WARNING! the walk ran past its part's end (0x%llX), going on from there\n",
             log_offset(end));
  *reached = end;
  return true;
}

}  // namespace

void parse_avi_chunks(int32_t ignore_index) {
  demux* d = player.demux;
  walk_state w{d, d->stream, d->odml, ignore_index, stream_file_size(d->stream)};
  w.part_end = d->odml->first_part_end;
  player.index_count = 0;
  int64_t reached = 0;  // the walk has read every header up to here
  while (walk_one_chunk(w, &reached) == walk_step::go_on || resume_at_part_end(w, &reached)) {}
}
