// Build-time and test-time only (never in the module): which codec libavformat's own AVI
// reader gives a video stream of a FOURCC, read from a small AVI file in memory that has only
// that stream's headers. The reader's answer is the reference for the module's tag lookup.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

// AV_CODEC_ID_NONE when the reader knows no codec for it (or cannot read the file).
AVCodecID avi_reader_codec_id(uint32_t fourcc);
