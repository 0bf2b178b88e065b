// Converts a decoded picture into an output DIB with libswscale: scaled to the DIB's size
// whatever size the bitstream decoded to, written bottom row first, never beyond the DIB's
// rows. The caller keeps one SwsContext per codec instance; it is rebuilt only when the
// picture's size or format, or the DIB's, changes.
#pragma once

#include <cstdint>

#include "dib_layout.h"

struct AVFrame;
struct SwsContext;

// Writes `frame` into `out` (layout.size bytes). Returns ICERR_OK or an ICERR_* code.
LRESULT dib_convert(SwsContext** sws, const AVFrame* frame, const dib_layout& layout,
                    uint8_t* out);
