#include "dib_convert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// The flags of ffmpeg's command-line conversions, so that our pictures equal its output.
constexpr int SCALE_FLAGS = SWS_BICUBIC;

}  // namespace

LRESULT dib_convert(SwsContext** sws, const AVFrame* frame, const dib_layout& layout,
                    uint8_t* out) {
  auto src_fmt = AVPixelFormat(frame->format);
  if (frame->width <= 0 || frame->height <= 0 || !sws_isSupportedInput(src_fmt))
    return ICERR_BADFORMAT;
  *sws = sws_getCachedContext(*sws, frame->width, frame->height, src_fmt, layout.width,
                              layout.height, layout.pix_fmt, SCALE_FLAGS, nullptr, nullptr,
                              nullptr);
  if (!*sws) return ICERR_INTERNAL;
  // Bottom-up: the picture's first row goes to the DIB's last row, rows step backwards.
  uint8_t* dst[4] = {out + int64_t(layout.height - 1) * layout.stride, nullptr, nullptr, nullptr};
  int dst_stride[4] = {-layout.stride, 0, 0, 0};
  int rows = sws_scale(*sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  return rows == layout.height ? ICERR_OK : ICERR_INTERNAL;
}
