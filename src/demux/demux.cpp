/*
 * Buffers chunk payloads between the file's one stream and two linked-list queues, and hands them
 * out whole or in pieces. ds_take_packet and ds_copy_data share one read position in the current
 * payload and call ds_fill_buffer once it is used up. That in turn calls demux_fill, whose packet
 * reader appends back into these queues, sometimes into the one that was not asked for. Packets
 * and queues are malloc memory released with free, while the OpenDML record is made with new and
 * needs delete.
 */
#include "demux/demux.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"
#include "demux/demux_avi.h"
#include "demux/opendml_parts.h"
#include "stream/stream.h"

namespace {

[[noreturn]] void out_of_memory(size_t bytes) {
  log_printf("demux: out of memory (%d bytes)\n", static_cast<int32_t>(bytes));
  player_exit(1);
}

void* allocate_or_exit(size_t bytes) {
  // malloc(0) may return null, which would pass for exhausted memory; asking for one byte lets an
  // empty packet have a valid payload pointer.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) out_of_memory(bytes);
  return p;
}

bool is_audio(const dstream* ds) { return ds->owner && ds == ds->owner->audio; }

// Logs the guard's two lines and reports true when q holds too much.
bool queue_overflows(const dstream* q, const char* kind) {
  if (q->queued_packets < DS_MAX_PACKETS && q->queued_bytes < DS_MAX_BYTES) return false;
  log_printf("\nDEMUXER: Too many (%d in %d bytes) %s packets in the buffer!\n", q->queued_packets,
             q->queued_bytes, kind);
  log_printf("(maybe you play a non-interleaved stream/file or %s codec failed)\n", kind);
  return true;
}

}  // namespace

demux* demux_create(stream* s, int32_t layout, int32_t audio_no, int32_t video_no) {
  demux* d = static_cast<demux*>(allocate_or_exit(sizeof(demux)));
  d->stream = s;
  d->spare = 0;
  d->chunk_pos = 0;
  // Must be set before a walk in file order: with 0, every position counts as past the end of the
  // part.
  d->data_end = 0;
  d->audio = dstream_create(d, audio_no);
  d->video = dstream_create(d, video_no);
  d->layout = layout;
  d->odml = new (std::nothrow) opendml_parts{};
  if (!d->odml) out_of_memory(sizeof(opendml_parts));
  return d;
}

dstream* dstream_create(demux* d, int32_t stream_no) {
  dstream* ds = static_cast<dstream*>(allocate_or_exit(sizeof(dstream)));
  // With read_index and cur_len both 0, the first read finds nothing left and triggers a refill.
  std::memset(ds, 0, sizeof *ds);
  ds->pts = 0.0f;
  ds->stream_no = stream_no;
  ds->spare_id = -1;
  ds->owner = d;
  ds->spare_packet = nullptr;
  ds->spare_tail = -1;
  return ds;
}

packet* packet_create(int32_t size) {
  packet* p = static_cast<packet*>(allocate_or_exit(sizeof(packet)));
  p->size = size;
  p->pts = 0.0f;
  p->index_pos = 0;
  p->data = static_cast<uint8_t*>(allocate_or_exit(size > 0 ? size_t(size) : 0));
  p->next = nullptr;
  return p;
}

void packet_free(packet* p) {
  std::free(p->data);
  std::free(p);
}

void packet_free_record(packet* p) { std::free(p); }

void ds_append(dstream* ds, packet* p) {
  ds->queued_packets += 1;
  ds->queued_bytes = wrap_add(ds->queued_bytes, p->size);
  if (ds->tail) {
    ds->tail->next = p;
    ds->tail = p;
  } else {
    ds->head = p;
    ds->tail = p;
  }
  if (player.verbosity >= 2)
    log_printf("DEMUX: Append packet to %s, len=%d  pts=%5.3f  pos=%d  [packs: A=%d V=%d]\n",
               is_audio(ds) ? "d_audio" : "d_video", p->size, double(p->pts), p->index_pos,
               ds->owner->audio->queued_packets, ds->owner->video->queued_packets);
}

void ds_append_from_stream(dstream* ds, stream* s, int32_t size, float pts, int32_t index_pos) {
  // A size read from the file may ask for up to 2 GiB: keep what the file can still hold.
  if (size < 0) size = 0;
  // With 300 bytes left and a declared size of 1000, the packet holds 300 and the other 700 are
  // read through below.
  int64_t left = stream_bytes_left(s);
  int32_t kept = left < size ? static_cast<int32_t>(left) : size;
  packet* p = packet_create(kept);
  // The distance the stream moves tells how many bytes really arrived; the rest of the payload is
  // zeroed.
  int64_t before = stream_position(s);
  stream_get_bytes(s, p->data, kept);
  int64_t moved = stream_position(s) - before;
  int32_t got = moved < 0 || moved > kept ? 0 : static_cast<int32_t>(moved);  // 0: the stream
  // ended and reset its block
  if (got < kept) std::memset(p->data + got, 0, size_t(kept - got));
  // The rest of the declared payload lies past the end of the file. Reading on through it,
  // as a copy of the whole payload would, runs into the end of the file and so leaves the
  // stream at its end: the reading of this queue and the other one stops there.
  if (kept < size) stream_read_through(s, size - kept);
  p->pts = pts;
  p->index_pos = index_pos;
  ds_append(ds, p);
}

int32_t ds_fill_buffer(dstream* ds) {
  // Pointers handed out by ds_take_packet die here, so a consumer must be done with them before it
  // reads on.
  if (ds->cur_data) std::free(ds->cur_data);
  ds->cur_data = nullptr;
  demux* d = ds->owner;
  if (player.verbosity >= 3) {
    if (ds == d->audio)
      log_printf("ds_fill_buffer(d_audio) called\n");
    else if (ds == d->video)
      log_printf("ds_fill_buffer(d_video) called\n");
    else
      log_printf("ds_fill_buffer(unknown 0x%X) called\n",
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ds)));
  }
  for (;;) {
    // Tested again after each successful fill, because that fill may have queued a packet for the
    // other stream only.
    if (ds->queued_packets != 0) {
      packet* p = ds->head;
      ds->cur_data = p->data;
      ds->read_index = 0;
      ds->cur_len = p->size;
      ds->cur_pos = p->index_pos;
      ds->consumed = wrap_add(ds->consumed, p->size);
      ds->pts = p->pts;
      ds->queued_bytes = wrap_sub(ds->queued_bytes, p->size);
      ds->head = p->next;
      // Without this, the next append would link through a tail record that is freed just below.
      if (!ds->head) ds->tail = nullptr;
      packet_free_record(p);
      ds->queued_packets -= 1;
      return 1;
    }
    // Checked only while this queue is empty, so it is the other one that trips it; the caller
    // then sees the same result as at the end of the data.
    if (queue_overflows(d->audio, "audio") || queue_overflows(d->video, "video")) break;
    if (!demux_fill(d, ds)) break;
  }
  ds->cur_len = 0;
  ds->read_index = 0;
  ds->cur_data = nullptr;
  if (player.verbosity != 0)
    log_printf("ds_fill_buffer: EOF reached (stream: %s)  \n", is_audio(ds) ? "audio" : "video");
  ds->at_end = 1;
  return 0;
}

int32_t ds_take_packet(dstream* ds, uint8_t** data) {
  if (ds->read_index >= ds->cur_len && !ds_fill_buffer(ds)) {
    *data = nullptr;
    // An empty packet yields 0, so -1 stays distinct as the end mark.
    return -1;
  }
  // If ds_copy_data has used 30 of 100 bytes, this hands out the remaining 70.
  int32_t n = ds->cur_len - ds->read_index;
  *data = ds->cur_data + ds->read_index;
  ds->read_index = ds->cur_len;
  return n;
}

void ds_discard_all(dstream* ds) {
  packet* p = ds->head;
  while (p) {
    packet* next = p->next;
    packet_free(p);
    p = next;
  }
  ds->head = ds->tail = nullptr;
  ds->queued_packets = ds->queued_bytes = 0;
  ds->spare_packet = nullptr;
  if (ds->cur_data) std::free(ds->cur_data);
  ds->cur_data = nullptr;
  // Forces a refill on the next read and makes ds_position equal consumed, which is not reset.
  ds->read_index = ds->cur_len;
  ds->pts = 0.0f;
}

int32_t ds_copy_data(dstream* ds, uint8_t* dest, int32_t n) {
  int32_t total = 0;
  while (n > 0) {
    int32_t avail = ds->cur_len - ds->read_index;
    if (avail <= 0) {
      // The end of the data gives a short count, not an error.
      if (!ds_fill_buffer(ds)) return total;
      continue;
    }
    // For 10 bytes with 4 left, copies 4, refills, then takes 6 from the next packet.
    int32_t k = avail < n ? avail : n;
    if (dest) std::memcpy(dest + total, ds->cur_data + ds->read_index, size_t(k));
    ds->read_index += k;
    total += k;
    n -= k;
  }
  return total;
}

int32_t ds_position(const dstream* ds) {
  // With 500 bytes consumed, a current packet of 200 and 50 of it read, the position is 350.
  return wrap_add(wrap_sub(ds->consumed, ds->cur_len), ds->read_index);
}

void demux_free(demux* d) {
  if (!d) return;
  for (dstream* ds : {d->audio, d->video}) {
    if (!ds) continue;
    // Releases the queued packets and the current payload, which would be unreachable once the
    // queue is freed.
    ds_discard_all(ds);
    std::free(ds);
  }
  delete d->odml;
  std::free(d);
}
