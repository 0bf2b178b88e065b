/*
 * Sorts libav return values into a few ICERR_* classes; positive values count as success too, and
 * codes not listed fall to ICERR_ERROR.
 */
#include "icerr.h"

extern "C" {
#include <libavutil/error.h>
}

LRESULT icerr_from_averror(int averror) {
  if (averror >= 0) return ICERR_OK;
  switch (averror) {
    case AVERROR(ENOMEM): return ICERR_MEMORY;
    case AVERROR(EINVAL): return ICERR_BADPARAM;
    case AVERROR(ENOSYS):
    case AVERROR_PATCHWELCOME:
    case AVERROR_DECODER_NOT_FOUND: return ICERR_UNSUPPORTED;
    case AVERROR_BUG:
    case AVERROR_BUG2: return ICERR_INTERNAL;
    default:  // AVERROR_INVALIDDATA and everything a damaged bitstream can cause
      return ICERR_ERROR;
  }
}
