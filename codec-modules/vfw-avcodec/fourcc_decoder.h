// Which libavcodec decoder serves a video FOURCC, by libavformat's RIFF video tag table
// (copied into the module at build time; exact match first, then the table's
// case-insensitive match). Thread-safe.
#pragma once

#include <cstdint>

struct AVCodec;

// The decoder for this FOURCC, or null when the table has no entry or libavcodec has no
// decoder for it.
const AVCodec* fourcc_decoder(uint32_t fourcc);
