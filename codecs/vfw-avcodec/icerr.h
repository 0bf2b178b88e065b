// The one place where libavcodec and libswscale failures become codec results.
#pragma once

#include "win32/vfw.h"

// Published positive result: the call succeeded but there is no picture to draw.
constexpr LRESULT ICERR_DONTDRAW = 1;

// Maps an AVERROR code (negative) to an ICERR_* code; 0 maps to ICERR_OK.
LRESULT icerr_from_averror(int averror);
