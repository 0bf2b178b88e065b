#include "demux/demux_avi.h"

#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"
#include "demux/demux.h"
#include "demux/opendml_parts.h"
#include "stream/stream.h"

float next_video_pts = 0.0f;
float pending_audio_pts = 0.0f;

namespace {

constexpr FOURCC ID_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC ID_JUNK = mmioFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC ID_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr int32_t INTERLEAVED_ATTEMPTS = 128;

// Absolute file position of an idx1 entry's chunk header. While the movie data lies below
// 4 GiB the sum wraps around at 32 bits, as it does for a 32-bit reader of the index.
int64_t entry_position(const AVIINDEXENTRY& e) {
  int64_t pos = player.index_base + int64_t(e.dwChunkOffset);
  if (player.movie_end <= int64_t(UINT32_MAX)) pos = int64_t(static_cast<uint32_t>(pos));
  return pos;
}

bool inside_movie_data(int64_t pos) { return pos >= player.movie_start && pos < player.movie_end; }

// The index may count the pad byte in the length.
bool length_matches(int32_t size, uint32_t index_length) {
  return index_length == static_cast<uint32_t>(size) ||
         index_length == static_cast<uint32_t>(size) + 1u;
}

void log_skipped_entry(const AVIINDEXENTRY& e) {
  if (player.verbosity >= 3) log_printf("Skip chunk %.4s (0x%X)  \n", fourcc_text(e.ckid), e.ckid);
}

// What an index entry, of idx1 or of an OpenDML index, says of its chunk.
struct entry_claim {
  int64_t pos;      // the chunk's id
  FOURCC ckid;      // its id
  uint32_t length;  // its payload length
};

// Positions the stream on the entry's chunk and reads its header: ok, rejected (after the
// message) when the entry does not describe the chunk found there (nor one of stream `ds`,
// when given), or at_end when the stream ended reading the id and stop_at_end asks for
// that test.
enum class entry_check { ok, rejected, at_end };
entry_check check_entry(demux* d, const entry_claim& e, const dstream* ds, bool stop_at_end,
                        FOURCC* id, int32_t* size) {
  stream_seek(d->stream, e.pos);
  *id = static_cast<FOURCC>(stream_get_le32(d->stream));
  if (stop_at_end && stream_at_end(d->stream)) return entry_check::at_end;
  if (*id != e.ckid || (ds && demux_avi_stream_for_chunk(d, *id) != ds)) {
    log_printf("ChunkID mismatch! raw=%.4s idx=%.4s  \n", fourcc_text(*id), fourcc_text(e.ckid));
    return entry_check::rejected;
  }
  *size = stream_get_le32(d->stream);
  if (!length_matches(*size, e.length)) {
    log_printf("ChunkSize mismatch! raw=%d idx=%d  \n", *size, static_cast<int32_t>(e.length));
    return entry_check::rejected;
  }
  return entry_check::ok;
}

// An idx1 entry: its chunk must also lie inside the first part's movie data.
entry_check seek_to_entry(demux* d, const AVIINDEXENTRY& e, FOURCC* id, int32_t* size,
                          bool stop_at_end) {
  int64_t pos = entry_position(e);
  if (!inside_movie_data(pos)) {
    log_printf("ChunkOffset out of range!  current=0x%llX  idx=0x%llX  \n",
               log_offset(d->chunk_pos), log_offset(pos));
    return entry_check::rejected;
  }
  return check_entry(d, {pos, e.ckid, e.dwChunkLength}, nullptr, stop_at_end, id, size);
}

// The skip of a chunk's rest, a chunk of 2 to 4 GiB in a larger file included (riff_math.h).
int64_t bytes_to_skip(stream* s, int32_t rest) {
  return rest < 0 ? rest_to_skip(rest, stream_position(s), stream_file_size(s)) : rest;
}

int64_t* cursor_of(demux* d, dstream* ds) {
  if (ds == d->video) return &player.video_cursor;
  if (ds == d->audio) return &player.audio_cursor;
  return nullptr;
}

}  // namespace

void demux_avi_reset_timing() {
  next_video_pts = 0.0f;
  pending_audio_pts = 0.0f;
}

int32_t chunk_stream_number(FOURCC id) {
  uint8_t first = static_cast<uint8_t>((id & 0xFF) - '0');
  uint8_t second = static_cast<uint8_t>(((id >> 8) & 0xFF) - '0');
  if (first > 9 || second > 9) return 100;
  return 10 * first + second;
}

dstream* demux_avi_stream_for_chunk(demux* d, FOURCC id) {
  int32_t n = chunk_stream_number(id);
  if (n == d->audio->stream_no) return d->audio;
  if (n == d->video->stream_no) return d->video;
  if (id != ID_JUNK && player.verbosity >= 2)
    log_printf("Unknown chunk: %.4s (%X)\n", fourcc_text(id), id);
  return nullptr;
}

int32_t read_packet(demux* d, FOURCC id, int32_t size, int32_t index_pos) {
  dstream* ds = demux_avi_stream_for_chunk(d, id);
  if (player.verbosity >= 3) log_printf("demux_avi.read_packet: %X\n", id);
  if (ds && size < 0) {
    // A damaged size field: there is no payload to take and nothing sensible to skip.
    log_printf("WARNING!!! chunksize=%d  (id=%.4s)\n", size, fourcc_text(id));
    return 0;
  }

  float pts = 0.0f;
  if (ds == d->audio) {
    pts = pending_audio_pts;
    pending_audio_pts = 0.0f;
  } else if (ds == d->video) {
    pts = next_video_pts;
    const AVIStreamHeader& h = player.video_stream_header;
    double frame = h.dwRate ? double(h.dwScale) / double(h.dwRate) : 0.0;
    next_video_pts = static_cast<float>(double(next_video_pts) + frame);
    pending_audio_pts = next_video_pts;
  }

  int32_t skip = round_even(size);
  if (ds) {
    if (player.verbosity >= 2)
      log_printf("DEMUX_AVI: Read %d data bytes from packet %04X\n", size, id);
    ds_append_from_stream(ds, d->stream, size, pts, index_pos);
    skip = wrap_sub(skip, size);
  }
  if (skip != 0) {
    if (player.verbosity >= 2)
      log_printf("DEMUX_AVI: Skipping %d bytes from packet %04X\n", skip, id);
    stream_skip_bytes(d->stream, bytes_to_skip(d->stream, skip));
  }
  return ds ? 1 : 0;
}

// Notes where this step of a walk through the movie data starts; true when the walk is
// over: past the end of the movie data of the last part (which then marks the stream's
// end) or at the end of the file. Past the end of one part's movie data the walk goes on
// with the next part's.
static bool walk_reached_end(demux* d) {
  stream* s = d->stream;
  for (;;) {
    d->chunk_pos = stream_position(s);
    if (d->chunk_pos < d->data_end) return stream_at_end(s) != 0;
    if (!opendml_next_part(d)) {
      s->at_end = 1;
      return true;
    }
  }
}

// In an OpenDML file a "RIFF" header met inside the movie data (a damaged part length) is
// entered like a list, so that the next part's chunks are read rather than skipped whole.
static bool enters_chunk(demux* d, FOURCC id) {
  return id == ID_LIST || (id == ID_RIFF && d->odml->opendml);
}

int32_t demux_avi_fill_interleaved(demux* d) {
  stream* s = d->stream;
  int32_t attempts = INTERLEAVED_ATTEMPTS;
  for (;;) {
    const int64_t part_end = d->data_end;
    if (walk_reached_end(d)) return 0;
    // The chunks of each OpenDML part are counted anew: parts that hold none of the
    // streams' chunks do not end the walk before the parts behind them.
    if (d->data_end != part_end) attempts = INTERLEAVED_ATTEMPTS;

    FOURCC id = 0;
    int32_t size = 0;
    if (player.index_count > 0 && player.index_cursor < player.index_count) {
      // The first part's index is done with once the stream has left that part.
      if (d->data_end != player.movie_end) {
        player.index_cursor = player.index_count;
        continue;
      }
      const AVIINDEXENTRY& e = player.index_table[player.index_cursor++];
      if (e.dwFlags & AVIIF_LIST) continue;
      if (!demux_avi_stream_for_chunk(d, e.ckid)) {
        log_skipped_entry(e);
        continue;
      }
      if (seek_to_entry(d, e, &id, &size, false) != entry_check::ok) continue;
    } else {
      id = static_cast<FOURCC>(stream_get_le32(s));
      size = stream_get_le32(s);
      if (enters_chunk(d, id)) {
        stream_get_le32(s);  // list type; the list's chunks follow as ordinary chunks
        continue;
      }
    }

    if (read_packet(d, id, size, player.index_cursor - 1)) return 1;
    if (--attempts == 0) {
      s->at_end = 1;
      log_printf("demux: file doesn't contain the selected audio or video stream\n");
      return 0;
    }
  }
}

// Layout 4 through the OpenDML index of the queue's stream: every part's chunks, in the
// index's order. An entry that does not describe the chunk found at its position is passed
// over with the same messages as an idx1 entry.
static int32_t fill_from_opendml_index(demux* d, dstream* ds, const std::vector<odml_entry>& index,
                                       int64_t* cursor) {
  for (;;) {
    d->chunk_pos = stream_position(d->stream);
    int64_t i = (*cursor)++;
    if (i < 0 || i >= int64_t(index.size())) return 0;
    const odml_entry& e = index[size_t(i)];
    FOURCC id = 0;
    int32_t size = 0;
    entry_check check = check_entry(d, {e.pos, e.ckid, e.size & 0x7FFFFFFFu}, ds, true, &id, &size);
    if (check == entry_check::at_end) return 0;
    if (check == entry_check::rejected) continue;
    if (read_packet(d, id, size, static_cast<int32_t>(i))) return 1;
  }
}

static int32_t fill_in_file_order(demux* d, dstream* ds, int64_t* cursor);

int32_t demux_avi_fill_indexed(demux* d, dstream* ds) {
  int64_t* cursor = cursor_of(d, ds);
  if (!cursor) return 0;
  const std::vector<odml_entry>& opendml =
      ds == d->video ? d->odml->video_index : d->odml->audio_index;
  if (!opendml.empty()) return fill_from_opendml_index(d, ds, opendml, cursor);
  for (;;) {
    d->chunk_pos = stream_position(d->stream);
    int64_t i = *cursor;
    *cursor += 1;
    if (player.index_count <= 0 || i < 0 || i >= player.index_count) {
      if (ds == d->video && d->odml->video_rest_in_file_order)
        return fill_in_file_order(d, ds, &d->odml->rest_cursor);
      return 0;
    }

    const AVIINDEXENTRY& e = player.index_table[i];
    if (e.dwFlags & AVIIF_LIST) continue;
    if (demux_avi_stream_for_chunk(d, e.ckid) != ds) {
      log_skipped_entry(e);
      continue;
    }
    FOURCC id = 0;
    int32_t size = 0;
    entry_check check = seek_to_entry(d, e, &id, &size, true);
    if (check == entry_check::at_end) return 0;
    if (check == entry_check::rejected) continue;
    // A chunk refused for a damaged size queues nothing; go on with the next entry.
    if (read_packet(d, id, size, static_cast<int32_t>(i))) return 1;
  }
}

int32_t demux_avi_fill_sequential(demux* d, dstream* ds) {
  int64_t* cursor = cursor_of(d, ds);
  if (!cursor) return 0;
  return fill_in_file_order(d, ds, cursor);
}

// Reads the queue's next chunk in file order from *cursor on, and moves the cursor past it.
static int32_t fill_in_file_order(demux* d, dstream* ds, int64_t* cursor) {
  stream* s = d->stream;
  opendml_enter_part_at(d, *cursor);
  // A position the seek cannot reach lies at or past the end of the file: that ends the
  // data, as a read into the end does. Reading on from where a failed seek leaves the
  // stream (the start of a partly filled last page) would walk part of the file again.
  if (!stream_seek(s, *cursor)) {
    s->at_end = 1;
    return 0;
  }
  for (;;) {
    if (walk_reached_end(d)) return 0;
    FOURCC id = static_cast<FOURCC>(stream_get_le32(s));
    int32_t size = stream_get_le32(s);
    if (enters_chunk(d, id)) {
      stream_get_le32(s);
      continue;
    }
    if (demux_avi_stream_for_chunk(d, id) == ds) {
      if (read_packet(d, id, size, player.index_cursor - 1)) break;
      continue;  // refused for a damaged size: the walk goes on behind its header
    }
    stream_skip_bytes(s, bytes_to_skip(s, round_even(size)));
  }
  *cursor = stream_position(s);
  return 1;
}

int32_t demux_fill(demux* d, dstream* ds) {
  switch (d->layout) {
    case LAYOUT_INTERLEAVED: return demux_avi_fill_interleaved(d);
    case LAYOUT_NON_INTERLEAVED: return demux_avi_fill_indexed(d, ds);
    case LAYOUT_NO_INDEX: return demux_avi_fill_sequential(d, ds);
    default: return 0;
  }
}
