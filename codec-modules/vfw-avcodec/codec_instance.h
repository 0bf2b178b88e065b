// One open codec instance: the libavcodec decoder chosen at DRV_OPEN, the input format and
// codec data it was started with, and the state reused from frame to frame (context, packet,
// the waiting pictures, the picture shown last, a pool of padded input buffers, the swscale
// context). Calls on one instance come from one thread at a time (the caller's); instances
// share nothing. A decoder may decode on a thread of its own (see Threads below); each call
// waits for it before it touches the decoder, and END stops and joins it.
//
// Start: BEGIN is the one message that reads past the 40-byte header of an input format:
// when biSize counts more, the biSize - 40 bytes after the header (the codec data a file
// keeps there, such as ASV's quantiser) become the decoder's extradata. More than
// MAX_CODEC_DATA bytes are no codec data any decoder writes; they are left unread and the
// decoder starts from the header alone, as it would for a file without them.
//
// Decompression: each packet is copied once into a padded buffer and decoded. Decoders that
// can decode several frames at once (libavcodec's frame threads: MPEG-4, H.264, HuffYUV, DV,
// VP8, Ut Video) run on several threads (see Threads below) and answer each packet some calls
// late; so do the intra-only ones libavcodec decodes on one thread (MJPEG, ASV1/ASV2, raw video),
// on as many decoders side by side, each on a thread of its own, taking the packets in turn
// (decoder_set.h); the others decode each packet on a thread of their own while the caller
// converts the picture of the packet before it, so they answer each packet one call late
// (with one thread, see below, at once on the caller's thread); those with slice threads
// (MPEG-1/2, FFV1) decode the slices of each picture on several threads there. What comes out for
// each packet, in the order of the packets, waits in a queue (picture_queue.h), and each
// ICM_DECOMPRESS hands out the oldest answer, converted into the caller's DIB, so every decoded
// picture is shown once, in display order:
// - a picture;
// - for a packet that yields none: ICERR_DONTDRAW when the decoder reorders frames (it holds
//   the picture back and lets it out later); from any other decoder (a packet that codes no
//   new picture, or a decoder still waiting for data), the picture handed out last again; a
//   picture the decoder hands out a second time counts as none (an MPEG-4 stream whose header
//   does not declare its B-frames starts to reorder at the first one and gives the picture
//   before it out again, then keeps its last picture for the end-of-stream call);
// - for a packet that fails to decode, its error code; it changes no picture;
// - for an empty packet (biSizeImage 0, lpInput not null), the picture handed out last again
//   (ICERR_DONTDRAW before the first picture). An empty packet never drains the decoder.
// A call whose answer has not come out yet (the packets still on the decoder's threads)
// answers ICERR_DONTDRAW, and the one answer it owes comes out of a later call. The
// end-of-stream call (vfw.h: lpInput null, biSizeImage 0) tells the decoder once that the
// stream has ended and then hands out one answer per call, ICERR_DONTDRAW when none is left.
// So a caller that sends one end-of-stream call per ICERR_DONTDRAW answer gets exactly one
// answer per packet, as from a decoder on one thread.
// Uncompressed RGB (BI_RGB) rows are read bottom row first, as in a DIB, unless biHeight is
// negative (a top-down picture, read top row first); either way the output is bottom-up.
//
// Threads: MORAVEL_CODEC_THREADS=N sets the number of decoding threads of the decoders above
// (1 to 16, read as the player's settings check reads it: workers/cpus.h), read whenever a
// decoder opens; 1 decodes on the caller's thread, for every decoder. Without it (or with a
// value the player would refuse), as many as thread_counts.h gives for the codec and the CPUs
// the process may use (its affinity mask and cgroup CPU quota); the other decoders decode one
// packet ahead whenever that comes to more than one thread, and the intra-only ones decode on one
// decoder per thread. A decoder whose threads cannot start opens on half as many, down to one. An
// error on frame threads may be a thread's lack of memory (AVERROR(ENOMEM), or the bitstream error
// of a picture that could not be allocated, after which every frame fails): the decoder is closed,
// opened on half as many threads and given the packets since the last key picture again (at most
// 250 packets or 16 MiB are kept for that), so that no packet's picture is lost. An error that the
// packet gives again on one thread is the stream's: it is answered, the decoder goes back to its
// threads, and from then on only ENOMEM counts. Without the packets, the packets owed an
// answer answer ICERR_MEMORY.
#pragma once

#include <cstdint>
#include <memory>

#include "win32/vfw.h"

struct AVCodec;
struct codec_instance;

struct codec_instance_deleter {
  void operator()(codec_instance* c) const;
};
using codec_instance_ptr = std::unique_ptr<codec_instance, codec_instance_deleter>;

// A new instance for this decoder; null when memory runs out.
codec_instance_ptr codec_instance_create(const AVCodec* decoder);

// ICM_DECOMPRESS_GET_FORMAT: with `out` null, the size of the output format; else fills
// `out` with the default output format for `in` and returns ICERR_OK.
LRESULT codec_get_format(codec_instance& c, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
// ICM_DECOMPRESS_QUERY: ICERR_OK when `in` (and `out`, unless null) can be served.
LRESULT codec_query(codec_instance& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
// Codec data after the header longer than this is not passed on (see above).
constexpr uint32_t MAX_CODEC_DATA = 1 << 20;

// ICM_DECOMPRESS_BEGIN: checks the formats as QUERY does and opens a fresh decoder, with the
// codec data after the header of `in` (biSize bytes readable at `in`).
LRESULT codec_begin(codec_instance& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
// ICM_DECOMPRESS: one packet of lpbiInput->biSizeImage bytes, or the end-of-stream call;
// the next picture into lpOutput, laid out as lpbiOutput says (the label may differ from
// BEGIN's, its size may not).
LRESULT codec_decompress(codec_instance& c, const ICDECOMPRESS& request);
// ICM_DECOMPRESS_END: closes the decoder; BEGIN may follow again.
LRESULT codec_end(codec_instance& c);
