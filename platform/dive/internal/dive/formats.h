// Colour formats DIVE handles (formats.cpp) and the row kernels that convert between them
// (row_kernels.cpp). Internal to the DIVE library.
#pragma once

#include <cstdint>

#include "os2/dive.h"

enum dive_format : int {
  FMT_R565,
  FMT_R555,
  FMT_BGR3,
  FMT_BGR4,
  FMT_LUT8,
  FMT_YUY2,  // source only
  FMT_COUNT,
  FMT_NONE = -1
};

// The format of a FOURCC (FOURCC_SCRN: the screen's), or FMT_NONE.
dive_format format_of(FOURCC fourcc);
FOURCC format_fourcc(dive_format f);
bool format_is_destination(dive_format f);
// Smallest line size in bytes of an image width pixels wide (YUY2 stores pixel pairs).
uint64_t format_min_line(dive_format f, uint64_t width);
int32_t format_pixel_bytes(dive_format f);  // YUY2: 2 (per pixel, pairs share chroma)

// What a row kernel needs besides the pixels.
struct kernel_ctx {
  const uint32_t* palette;  // 256 x 0x00RRGGBB: LUT8 sources
  const uint8_t* inverse;   // 32768 entries, index (r>>3)<<10 | (g>>3)<<5 | b>>3: LUT8 destinations
  int32_t dither[2];        // added to each channel for even / odd destination columns
};

// One destination row piece: count pixels written from dst on, taking source pixel
// cols[i] (mapped kernels) or first + i (straight kernels) of the source row.
struct row_args {
  const uint8_t* src;
  uint8_t* dst;
  const int32_t* cols;
  int32_t first;
  int32_t count;
  int32_t dst_x;  // absolute destination column of dst, for the dither phase
  const kernel_ctx* ctx;
};
typedef void (*row_kernel)(const row_args& a);

// Kernel for a conversion, or nullptr when the pair is not handled. A pair of equal formats
// copies pixels; the straight copy is a memcpy.
row_kernel kernel_for(dive_format src, dive_format dst, bool mapped);
