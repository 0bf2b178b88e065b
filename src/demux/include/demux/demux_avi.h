// The AVI packet reader and its fill strategies: turns the chunks of the movie data into
// timestamped packets on the demux's two queues.
//
// ds_fill_buffer calls demux_fill whenever the queue it refills is empty; demux_fill picks
// the strategy by the demux's layout: interleaved (3, the index in order, then the file
// chunk by chunk, one packet for either queue per call), non-interleaved with index (4, each
// queue walks the index with its own cursor) or without index (5, each queue walks the file
// from its own saved position). In an OpenDML file (demux/opendml_parts.h) the walks go on
// from one part's movie data into the next, each part's chunks counted anew against the
// interleaved walk's limit; layout 4 reads a stream's OpenDML index where it has one, and a
// video with only idx1 reads the further parts in file order once idx1 is used up. A chunk
// of 2 to 4 GiB in a file larger than 2 GiB is skipped whole. open_movie also asks
// demux_avi_stream_for_chunk while it decides the layout. Reads the player state (index, movie
// bounds, cursors, video stream header) and advances the cursors; one thread at a time, no locks.
#pragma once

#include <cstdint>

#include "win32/vfw.h"  // FOURCC

struct demux;
struct dstream;

// Timing state of read_packet (seconds). Only grows during a run; demux_avi_reset_timing
// (test and fuzz support) sets both back to 0.
extern float next_video_pts;
extern float pending_audio_pts;
void demux_avi_reset_timing();

// Stream number from the two decimal digits that start a chunk id; 100 when they are not.
int32_t chunk_stream_number(FOURCC id);
// The queue whose stream number the id carries (audio tested first), or null.
dstream* demux_avi_stream_for_chunk(demux* d, FOURCC id);
// The stream stands just behind the chunk's 8-byte header. Queues the payload with its
// timestamp (1) or skips it (0); leaves the stream behind the payload and its pad byte.
// A negative size is damage: the chunk is logged and passed over without allocating.
int32_t read_packet(demux* d, FOURCC id, int32_t size, int32_t index_pos);

int32_t demux_avi_fill_interleaved(demux* d);
int32_t demux_avi_fill_indexed(demux* d, dstream* ds);
int32_t demux_avi_fill_sequential(demux* d, dstream* ds);
// 1 when one packet was appended to one of the demux's queues, 0 when nothing more can be read.
int32_t demux_fill(demux* d, dstream* ds);
