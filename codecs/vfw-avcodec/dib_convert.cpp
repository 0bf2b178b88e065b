#include "dib_convert.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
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
// Pictures this big are converted in horizontal slices on libswscale's own threads (each
// output row is computed exactly as on one thread); smaller ones are not worth the hand-off.
constexpr int64_t THREADED_MIN_PIXELS = 256 * 1024;
constexpr unsigned MAX_THREADS = 4;

// Threads for a conversion of this many output pixels: one per spare core, up to MAX_THREADS,
// leaving a core for the rest of the player; 1 (no threads) on one or two cores.
int conversion_threads(int64_t pixels) {
  if (pixels < THREADED_MIN_PIXELS) return 1;
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 2 ? int(std::min(MAX_THREADS, cores - 1)) : 1;
}

SwsContext* make_context(int width, int height, AVPixelFormat format, const dib_layout& layout) {
  SwsContext* sws = sws_alloc_context();
  if (!sws) return nullptr;
  int threads = conversion_threads(int64_t(layout.width) * layout.height);
  if (av_opt_set_int(sws, "srcw", width, 0) < 0 || av_opt_set_int(sws, "srch", height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "src_format", format, 0) < 0 ||
      av_opt_set_int(sws, "dstw", layout.width, 0) < 0 ||
      av_opt_set_int(sws, "dsth", layout.height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "dst_format", layout.pix_fmt, 0) < 0 ||
      av_opt_set_int(sws, "sws_flags", SCALE_FLAGS, 0) < 0 ||
      av_opt_set_int(sws, "threads", threads, 0) < 0 ||
      sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  return sws;
}

void keep_buffer(void*, uint8_t*) {}  // the picture's memory is the caller's or the scratch's

// Converts the whole frame into one top-down picture at dst with rows stride bytes apart
// (negative: bottom row first). The frame API is the one libswscale runs on its threads.
bool scale(dib_converter& c, const AVFrame* frame, const dib_layout& layout, uint8_t* dst,
           int stride, size_t size) {
  AVFrame* out = c.out;
  out->buf[0] = av_buffer_create(stride < 0 ? dst + int64_t(layout.height - 1) * stride : dst,
                                 size, keep_buffer, nullptr, 0);
  if (!out->buf[0]) return false;
  out->data[0] = dst;
  out->linesize[0] = stride;
  out->width = layout.width;
  out->height = layout.height;
  out->format = layout.pix_fmt;
  int ret = sws_scale_frame(c.sws, out, frame);
  av_frame_unref(out);
  return ret >= 0;
}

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
  c.sws = make_context(width, height, format, layout);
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
  if (!c.out && !(c.out = av_frame_alloc())) return ICERR_MEMORY;
  if (!reserve_context(c, frame->width, frame->height, src_fmt, layout)) return ICERR_INTERNAL;

  size_t row_bytes = size_t(layout.width) * layout.bit_count / 8;
  if (layout.width % DIRECT_WIDTH_MULTIPLE == 0 && size_t(layout.stride) == row_bytes) {
    // Bottom row first through a negative stride, straight into the DIB.
    uint8_t* bottom = out + int64_t(layout.height - 1) * layout.stride;
    return scale(c, frame, layout, bottom, -layout.stride, layout.size) ? ICERR_OK : ICERR_INTERNAL;
  }

  int64_t stride = scratch_stride(layout);
  if (!reserve_scratch(c, size_t(stride * layout.height + ROW_SLACK))) return ICERR_MEMORY;

  if (!scale(c, frame, layout, c.scratch, int(stride), c.scratch_size)) return ICERR_INTERNAL;

  for (int y = 0; y < layout.height; ++y)
    memcpy(out + int64_t(layout.height - 1 - y) * layout.stride, c.scratch + y * stride, row_bytes);
  return ICERR_OK;
}

void dib_converter_free(dib_converter& c) {
  sws_freeContext(c.sws);
  c.sws = nullptr;
  av_freep(&c.scratch);
  c.scratch_size = 0;
  av_frame_free(&c.out);
}
