// One open codec instance: the libavcodec decoder chosen at DRV_OPEN, the input format it was
// started with, and the state reused from frame to frame (context, packet, two frames, a
// pool of padded input buffers, the swscale context). Calls on one instance come from one
// thread at a time (the caller's); instances share nothing.
//
// Decompression: each packet is copied once into a padded buffer and decoded; the newest
// picture is kept and converted into the caller's DIB. A packet that yields no picture (an
// empty packet, or a decoder that is still waiting for data) shows the last picture again;
// before the first picture there is nothing to show and the answer is ICERR_DONTDRAW.
// Only the 40-byte header of a format is read, never bytes after it, so no extradata is
// passed to the decoder. Uncompressed RGB (BI_RGB) rows are read bottom row first, as in a DIB.
#pragma once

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
// ICM_DECOMPRESS_BEGIN: checks the formats as QUERY does and opens a fresh decoder.
LRESULT codec_begin(codec_instance& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
// ICM_DECOMPRESS: one packet of lpbiInput->biSizeImage bytes into lpOutput, laid out as
// lpbiOutput says (the label may differ from BEGIN's, its size may not).
LRESULT codec_decompress(codec_instance& c, const ICDECOMPRESS& request);
// ICM_DECOMPRESS_END: closes the decoder; BEGIN may follow again.
LRESULT codec_end(codec_instance& c);
