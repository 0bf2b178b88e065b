// Which libavcodec decoder serves a video FOURCC, as libavformat's AVI reader decides: its
// RIFF video tags, then the QuickTime video tags, then its own unofficial tags (copied into
// the module at build time, fourcc_table.h), in each table an exact match first, then the
// table's case-insensitive match. Thread-safe.
#pragma once

#include <cstdint>

struct AVCodec;

// The decoder for this FOURCC, or null when the table has no entry or libavcodec has no
// decoder for it.
const AVCodec* fourcc_decoder(uint32_t fourcc);
