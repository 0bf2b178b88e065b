// Converts a decoded picture into an output DIB with libswscale, in the colours the picture
// declares (declared_colours.h), bottom row first, never a byte beyond the pixels of each DIB
// row. A picture of another size than the DIB's (the bitstream's size, not the one the file
// declares) is scaled to the DIB's size when its sides are within a small ratio of the DIB's;
// beyond that it is placed at the DIB's top left corner at its own size, cut at the DIB's
// edges, on black, so that neither the work nor the memory of a conversion grows past that
// of the smaller of the two sizes.
//
// libswscale may write some bytes past the end of a row (whole vectors), which in a DIB would
// land in the next row or past the buffer. So rows are written top-down into a small scratch
// block whose rows have room to spare, a few dozen rows at a time (so that the block stays in
// the cache), and each block's rows are then copied, bottom row first, into the DIB.
// Pictures whose rows are a whole number of 16 pixels wide, unpadded, go straight into the
// DIB instead: no vector can run past such a row.
// Big pictures are converted on the module's worker threads, each band of output rows by a
// libswscale context of its own; the call returns once the whole picture is written.
//
// One converter per codec instance; its contexts and scratch block are rebuilt only when
// sizes or formats change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dib_layout.h"

struct AVFrame;
struct SwsContext;

struct dib_converter {
  static constexpr int MAX_BANDS = 8;
  SwsContext* sws[MAX_BANDS] = {};  // one per band
  AVFrame* out[MAX_BANDS] = {};     // describes each band's output during a conversion
  AVFrame* view = nullptr;          // a placed picture's part inside the DIB, during a conversion
  int bands = 0;                    // 0: no contexts yet
  // What sws was made for. Kept here because libswscale rewrites the formats it stores (a
  // full-range "J" format becomes its plain twin), so its own cache would miss every frame.
  int src_width = 0, src_height = 0, src_format = -1;
  int src_colorspace = -1, src_range = -1;  // the colours the pictures declare
  int dst_width = 0, dst_height = 0, dst_format = -1;
  uint8_t* scratch = nullptr;  // av_malloc'ed, one block per band
  size_t scratch_size = 0;
};

// Writes `frame` into `out` (layout.size bytes). Returns ICERR_OK or an ICERR_* code.
LRESULT dib_convert(dib_converter& converter, const AVFrame* frame, const dib_layout& layout,
                    uint8_t* out);
void dib_converter_free(dib_converter& converter);
