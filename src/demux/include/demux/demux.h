// The demultiplexer and its packet queues.
//
// One demux per opened file (made by open_movie) with exactly two queues, audio and video.
// Packets enter a queue through ds_append_from_stream (called by the AVI packet reader),
// leave it through ds_fill_buffer, which makes the oldest queued packet the queue's current
// packet, and reach the consumer through ds_take_packet. An empty queue that must deliver
// asks demux_fill (demux_avi.h) for more, unless the other queue has piled up too much (the
// overflow guard: 2048 packets or 4,194,304 bytes).
//
// Threads: one at a time, no locks (the main thread inside open_movie, then the playback
// thread). Ownership: the demux and its queues live until demux_free (test and fuzz
// support only; the player never frees them). A queued packet belongs to its queue; once
// current, only its payload lives on, until the next refill or discard of that queue.
// Memory running out for a demux, a queue or a packet is fatal: "demux: out of memory (N
// bytes)" is logged and player_exit(1) ends the process.
#pragma once

#include <cstdint>

struct stream;
struct dstream;
struct opendml_parts;

struct packet {
  int32_t size;       // payload bytes (without the pad byte of an odd chunk)
  float pts;          // seconds
  int32_t index_pos;  // idx1 entry the chunk was found through; index cursor - 1 otherwise
  uint8_t* data;      // size bytes, owned by the packet until it becomes current
  packet* next;       // next newer packet; null for the newest
};

struct demux {
  struct stream* stream;  // the file's stream, shared by both queues
  int32_t spare;          // unused, 0
  int64_t chunk_pos;      // file position where the current fill iteration started
  int64_t data_end;       // end of the movie data of the part being read (movie_end at first)
  int32_t layout;         // LAYOUT_INTERLEAVED / _NON_INTERLEAVED / _NO_INDEX selects the fill
  dstream* audio;
  dstream* video;
  opendml_parts* odml;  // the file's OpenDML parts and indexes (demux/opendml_parts.h)
};

struct dstream {
  int32_t read_index;      // next byte of cur_data to hand out
  int32_t cur_len;         // payload length of the current packet
  uint8_t* cur_data;       // payload of the current packet, owned by the queue
  float pts;               // seconds, of the current packet
  int32_t at_end;          // 1 once a refill ended without a packet; never cleared
  int32_t cur_pos;         // index_pos of the current packet
  int32_t consumed;        // payload bytes of all packets made current so far
  int32_t queued_packets;  // packets in the queue
  int32_t queued_bytes;    // payload bytes in the queue
  packet* head;            // oldest queued packet
  packet* tail;            // newest queued packet
  int32_t stream_no;       // AVI stream number; -1 not chosen yet, -2 none
  int32_t spare_id;        // unused, -1
  demux* owner;
  packet* spare_packet;  // unused, null
  int32_t spare_tail;    // unused, -1
};

// Overflow guard: a queue holding this many packets or bytes stops the other from refilling.
constexpr int32_t DS_MAX_PACKETS = 2048;
constexpr int32_t DS_MAX_BYTES = 0x400000;

demux* demux_create(struct stream* s, int32_t layout, int32_t audio_no, int32_t video_no);
dstream* dstream_create(demux* d, int32_t stream_no);
packet* packet_create(int32_t size);  // payload uninitialised, pts/index_pos/next zero
void packet_free(packet* p);          // payload, then record
void packet_free_record(packet* p);   // record only

void ds_append(dstream* ds, packet* p);
// Queues the next size bytes of s as one packet. The packet never holds more than the file
// can still supply from the read position (a negative size counts as 0); bytes the file
// fails to deliver read as 0. Leaves s as a copy of all size bytes would: just behind them,
// or at its end (end flag set) when they run past the end of the file.
void ds_append_from_stream(dstream* ds, struct stream* s, int32_t size, float pts,
                           int32_t index_pos);

int32_t ds_fill_buffer(dstream* ds);                  // 1: a packet is current; 0: no more data
int32_t ds_take_packet(dstream* ds, uint8_t** data);  // bytes handed out, -1 at the end
void ds_discard_all(dstream* ds);
int32_t ds_copy_data(dstream* ds, uint8_t* dest, int32_t n);  // dest null only skips
int32_t ds_position(const dstream* ds);

// Test and fuzz support: frees the demux, its OpenDML record, both queues and every packet
// they hold. The stream is not touched.
void demux_free(demux* d);
