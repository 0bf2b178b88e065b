// Video decoder set-up: opens the codec chosen for the video stream, agrees an output format
// with it, starts decompression and allocates the frame buffer every decoded frame is
// written into and shown from.
//
// Called once by the playback thread before the first frame. Reads player.video_format,
// player.video_format_extra, player.video_codec_dll and player.codec_hack; writes
// player.driver_dll, player.codec_input_format, player.output_format and
// player.frame_buffer. The codec's input format, the frame buffer (zero-filled pages mapped
// with a guard page right behind its last byte: module_guard_buffer) and the open codec
// belong to the process for the rest of the run.
//
// The codec never sees video_format itself: every message gets codec_input_format, a copy
// of video_format followed by the bytes of the file's format chunk behind the header (a
// whole BITMAPINFO), with biSize lowered to what that copy holds when the file's biSize
// claims more.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

// Output colour formats asked of the codec. For the RGB codes the lowest byte is the depth.
constexpr uint32_t OUT_RGB16 = 0x52474210;
constexpr uint32_t OUT_RGB24 = 0x52474218;
constexpr uint32_t OUT_YUY2 = FOURCC_YUY2;

// Bytes of one output row: width times depth, rounded up to a multiple of 4 bytes.
int64_t video_decoder_row_bytes(int32_t width, int32_t bit_count);

// Returns 0 when the codec is open and started and frame_buffer exists; 1 after logging
// which step failed (frame_buffer then stays null). Afterwards output_format describes
// every decoded frame as the codec proposed it; its biSizeImage is that picture's size,
// every row padded to 4 bytes. frame_buffer, zero-filled, holds that picture and also the
// stream's picture (video_format's width and height at the output depth, rows padded to
// 4 bytes), which the display reads: the larger of the two. A stream picture that does not
// fit 2 GiB fails the start.
int32_t video_decoder_start(uint32_t out_fourcc);

// Builds codec_input_format from video_format and the bytes behind it (done again by
// video_decoder_start); false after logging when memory runs out.
bool video_decoder_prepare_input();

// The input format for every ICM_DECOMPRESS after a successful start: codec_input_format
// with biSizeImage taken from video_format, where the playback thread puts each packet's
// length.
BITMAPINFOHEADER* video_decoder_input_format();
