// Checks the formats a caller hands the codec and works out the memory layout of an output
// DIB: bottom row first, each row padded to a multiple of 4 bytes.
//
// Output formats: biBitCount 24 with BI_RGB (B, G, R bytes), 16 with BI_RGB (5-6-5, the
// display reads 16-bit frames that way), 32 with BI_RGB (B, G, R, A bytes), 16 with "YUY2";
// always of the input's width and picture height, bottom-up (a positive biHeight), also for
// a top-down input. Pure functions, any thread.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

constexpr DWORD BI_RGB = 0;
constexpr DWORD FOURCC_YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');

struct dib_layout {
  AVPixelFormat pix_fmt;
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes from one row to the next, a multiple of 4
  uint32_t size;   // stride * height
  int bit_count;   // bits per pixel
};

constexpr DWORD BI_BITFIELDS = 3;

// Uncompressed RGB (BI_RGB, BI_BITFIELDS) with a negative biHeight: its rows come top row
// first. Any other format with a negative height is no picture the codec takes.
bool dib_top_down(const BITMAPINFOHEADER& in);
// The picture's height: the magnitude of biHeight for a top-down input, else biHeight.
int32_t dib_picture_height(const BITMAPINFOHEADER& in);

// Bytes per DIB row of this width and depth, padded to 4.
int64_t dib_stride(int64_t width, int bit_count);

// A compressed input format the codec can take: a full header, a positive width and height
// that libavutil accepts as an image size (the picture's height: a top-down input counts by
// its magnitude), and an output of that size that fits in 31 bits.
bool dib_input_ok(const BITMAPINFOHEADER& in);

// The layout of an output format for this input, or ICERR_BADFORMAT for a depth, label or
// size the codec does not produce, ICERR_BADSIZE when biSizeImage (when not 0) is smaller
// than the rows need.
LRESULT dib_output_layout(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out,
                          dib_layout* layout);

// The default output format for an input: its width and picture height, bottom-up, 24 bits
// BI_RGB, biSizeImage filled.
BITMAPINFOHEADER dib_default_output(const BITMAPINFOHEADER& in);
