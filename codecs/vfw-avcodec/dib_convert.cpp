#include "dib_convert.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

// The flags of ffmpeg's command-line conversions, so that our pictures equal its output.
constexpr int SCALE_FLAGS = SWS_BICUBIC;
// Room after each scratch row and after the last one, beyond any vector libswscale writes.
constexpr int64_t ROW_SLACK = 128;
constexpr int64_t ALIGN = 64;
// Rows of a whole number of 16 pixels with no padding leave libswscale's vector loops
// (8 or 16 pixels a step) nothing to run past, so such pictures need no scratch copy.
constexpr int32_t DIRECT_WIDTH_MULTIPLE = 16;

int64_t scratch_stride(const dib_layout& layout) {
  int64_t row = dib_stride(layout.width, layout.bit_count);
  return (row + ROW_SLACK + ALIGN - 1) / ALIGN * ALIGN;
}

bool reserve_scratch(dib_converter& c, size_t size) {
  if (size <= c.scratch_size) return true;
  av_freep(&c.scratch);
  c.scratch_size = 0;
  c.scratch = static_cast<uint8_t*>(av_malloc(size));
  if (!c.scratch) return false;
  c.scratch_size = size;
  return true;
}

bool reserve_context(dib_converter& c, int width, int height, AVPixelFormat format,
                     const dib_layout& layout) {
  if (c.sws && c.src_width == width && c.src_height == height && c.src_format == format &&
      c.dst_width == layout.width && c.dst_height == layout.height &&
      c.dst_format == layout.pix_fmt)
    return true;
  sws_freeContext(c.sws);
  c.sws = sws_getContext(width, height, format, layout.width, layout.height, layout.pix_fmt,
                         SCALE_FLAGS, nullptr, nullptr, nullptr);
  c.src_width = width;
  c.src_height = height;
  c.src_format = format;
  c.dst_width = layout.width;
  c.dst_height = layout.height;
  c.dst_format = layout.pix_fmt;
  return c.sws != nullptr;
}

}  // namespace

LRESULT dib_convert(dib_converter& c, const AVFrame* frame, const dib_layout& layout,
                    uint8_t* out) {
  auto src_fmt = AVPixelFormat(frame->format);
  if (frame->width <= 0 || frame->height <= 0 || !sws_isSupportedInput(src_fmt))
    return ICERR_BADFORMAT;
  if (!reserve_context(c, frame->width, frame->height, src_fmt, layout)) return ICERR_INTERNAL;

  size_t row_bytes = size_t(layout.width) * layout.bit_count / 8;
  if (layout.width % DIRECT_WIDTH_MULTIPLE == 0 && size_t(layout.stride) == row_bytes) {
    // Bottom row first through a negative stride, straight into the DIB.
    uint8_t* dst[4] = {out + int64_t(layout.height - 1) * layout.stride, nullptr, nullptr,
                       nullptr};
    int dst_stride[4] = {-layout.stride, 0, 0, 0};
    int rows = sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    return rows == layout.height ? ICERR_OK : ICERR_INTERNAL;
  }

  int64_t stride = scratch_stride(layout);
  if (!reserve_scratch(c, size_t(stride * layout.height + ROW_SLACK))) return ICERR_MEMORY;

  uint8_t* dst[4] = {c.scratch, nullptr, nullptr, nullptr};
  int dst_stride[4] = {int(stride), 0, 0, 0};
  int rows = sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  if (rows != layout.height) return ICERR_INTERNAL;

  for (int y = 0; y < layout.height; ++y)
    memcpy(out + int64_t(layout.height - 1 - y) * layout.stride, c.scratch + y * stride, row_bytes);
  return ICERR_OK;
}

void dib_converter_free(dib_converter& c) {
  sws_freeContext(c.sws);
  c.sws = nullptr;
  av_freep(&c.scratch);
  c.scratch_size = 0;
}
