#include "avi/opendml_index.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"
#include "demux/demux.h"
#include "demux/demux_avi.h"
#include "demux/opendml_parts.h"
#include "stream/stream.h"

namespace {

constexpr uint8_t AVI_INDEX_OF_CHUNKS = 1;
constexpr int32_t STANDARD_INDEX_HEADER = 24;  // behind the chunk's id and length
constexpr uint32_t NOT_KEY_FRAME = 0x80000000u;

// The first fault found in a stream's index, and where.
struct index_fault {
  const char* what = nullptr;
  int64_t at = 0;
};

// An "ix##" chunk of the stream, or the stream's "indx" when that holds the chunks itself.
bool is_standard_index_id(FOURCC id, int32_t stream_no) {
  if (id == mmioFOURCC('i', 'n', 'd', 'x')) return true;
  return (id & 0xFFFF) == mmioFOURCC('i', 'x', 0, 0) && chunk_stream_number(id >> 16) == stream_no;
}

// Where the parts' movie data lies, for telling whether a chunk lies inside it: the parts
// in file order, for each the furthest end of its movie data and of those before it, and
// the file's size.
struct movie_map {
  const std::vector<avi_part>& parts;
  std::vector<int64_t> reach;
  int64_t file_size;
  movie_map(const std::vector<avi_part>& p, int64_t size)
      : parts(p), reach(p.size()), file_size(size) {
    int64_t furthest = INT64_MIN;
    for (size_t k = 0; k < p.size(); ++k) reach[k] = furthest = std::max(furthest, p[k].movie_end);
  }
};

// True when the movie data of a part holds the whole chunk of `payload` bytes whose id is
// at pos: some part starts at or before pos and ends behind the chunk. A binary search over
// the parts, so that reading an index of any size stays linear in it.
bool part_holding(const movie_map& m, int64_t pos, uint32_t payload) {
  auto behind =
      std::upper_bound(m.parts.begin(), m.parts.end(), pos,
                       [](int64_t p, const avi_part& part) { return p < part.movie_start; });
  if (behind == m.parts.begin()) return false;
  return pos + 8 + int64_t(payload) <= m.reach[size_t(behind - m.parts.begin()) - 1];
}

// Reads one standard index chunk at `offset` and appends its entries; false with the fault
// noted when the chunk or any entry is not sound.
bool read_standard_index(stream* s, const movie_map& r, int32_t stream_no,
                         const odml_super_entry& super, std::vector<odml_entry>* entries,
                         index_fault* fault) {
  const int64_t file_size = r.file_size;
  const int64_t offset = super.offset;
  if (offset < 0 || offset + 8 + STANDARD_INDEX_HEADER > file_size) {
    *fault = {"super index entry points past the end of the file", offset};
    return false;
  }
  stream_clear_end(s);
  stream_seek(s, offset);
  FOURCC id = static_cast<FOURCC>(stream_get_le32(s));
  int64_t length = static_cast<uint32_t>(stream_get_le32(s));
  int32_t longs_per_entry = stream_get_le16(s);
  stream_get_byte(s);  // sub-type: fields of a frame are indexed as the frame
  int32_t type = stream_get_byte(s);
  uint32_t in_use = static_cast<uint32_t>(stream_get_le32(s));
  FOURCC chunk_id = static_cast<FOURCC>(stream_get_le32(s));
  uint64_t base = static_cast<uint32_t>(stream_get_le32(s));
  base |= uint64_t(static_cast<uint32_t>(stream_get_le32(s))) << 32;
  stream_get_le32(s);  // reserved
  if (!is_standard_index_id(id, stream_no) || type != AVI_INDEX_OF_CHUNKS || longs_per_entry < 2 ||
      chunk_stream_number(chunk_id) != stream_no) {
    *fault = {"super index entry points at no standard index", offset};
    return false;
  }
  int64_t entry_bytes = 4 * int64_t(longs_per_entry);
  if (length < STANDARD_INDEX_HEADER ||
      int64_t(in_use) > (length - STANDARD_INDEX_HEADER) / entry_bytes ||
      offset + 8 + STANDARD_INDEX_HEADER + int64_t(in_use) * entry_bytes > file_size ||
      base > uint64_t(INT64_MAX / 2)) {
    *fault = {"standard index runs past its chunk or the file", offset};
    return false;
  }
  // A standard index that holds nothing where its super index entry says it covers part of
  // the stream would leave that part's chunks unplayed.
  if (in_use == 0 && super.duration != 0) {
    *fault = {"standard index holds no entries", offset};
    return false;
  }
  for (uint32_t k = 0; k < in_use; ++k) {
    uint32_t data_offset = static_cast<uint32_t>(stream_get_le32(s));
    uint32_t size = static_cast<uint32_t>(stream_get_le32(s));
    for (int32_t extra = 2; extra < longs_per_entry; ++extra) stream_get_le32(s);
    int64_t pos = int64_t(base) + int64_t(data_offset) - 8;
    uint32_t payload = size & ~NOT_KEY_FRAME;
    if (!part_holding(r, pos, payload) || pos + 8 + int64_t(payload) > file_size) {
      *fault = {"chunk outside the movie data", pos};
      return false;
    }
    // In file order only: no chunk is ever read twice.
    if (!entries->empty() && pos <= entries->back().pos) {
      *fault = {"chunks out of order", pos};
      return false;
    }
    entries->push_back({pos, chunk_id, size});
  }
  return true;
}

void read_stream_index(stream* s, opendml_parts& r, const dstream* ds,
                       std::vector<odml_entry>* entries) {
  int32_t stream_no = ds->stream_no;
  if (stream_no < 0) return;
  int32_t standard_indexes = 0;
  index_fault fault;
  for (const odml_super_fault& f : r.super_faults)
    if (f.stream_no == stream_no && !fault.what) fault = {f.what, f.offset};
  const movie_map map(r.parts, stream_file_size(s));
  for (const odml_super_entry& e : r.super_index) {
    if (fault.what) break;
    if (e.stream_no != stream_no) continue;
    if (!read_standard_index(s, map, stream_no, e, entries, &fault)) break;
    standard_indexes += 1;
  }
  if (fault.what) {
    log_printf("OpenDML index of stream %d: WARNING! %s (0x%llX), index not used\n", stream_no,
               fault.what, log_offset(fault.at));
    entries->clear();
    entries->shrink_to_fit();
  } else if (standard_indexes > 0 && player.verbosity >= 1) {
    log_printf("OpenDML index of stream %d: %d chunks in %d standard indexes\n", stream_no,
               int32_t(entries->size()), standard_indexes);
  }
}

}  // namespace

void opendml_read_index(int32_t ignore_index) {
  demux* d = player.demux;
  opendml_parts& r = *d->odml;
  if (!r.opendml) return;
  if (player.verbosity >= 1) {
    log_printf("OpenDML file: %d parts of movie data\n", int32_t(r.parts.size()));
    if (r.has_dmlh) log_printf("OpenDML header: %u frames in total\n", r.dmlh_frames);
  }
  for (const odml_super_entry& e : r.super_index)
    r.video_had_index |= e.stream_no == d->video->stream_no;
  for (const odml_super_fault& f : r.super_faults)
    r.video_had_index |= f.stream_no == d->video->stream_no;
  if (ignore_index == 0) {
    read_stream_index(d->stream, r, d->video, &r.video_index);
    read_stream_index(d->stream, r, d->audio, &r.audio_index);
  }
  r.super_index.clear();
  r.super_index.shrink_to_fit();
  r.super_faults.clear();
}
