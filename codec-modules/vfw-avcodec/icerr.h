// The one place where libavcodec and libswscale failures become codec results.
#pragma once

#include "win32/vfw.h"

// Maps an AVERROR code (negative) to an ICERR_* code; 0 maps to ICERR_OK.
LRESULT icerr_from_averror(int averror);
