#include "dib_convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "workers/workers.h"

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
// Pictures this big are converted in bands of rows on the module's worker threads, one
// libswscale context per band (each output row is computed exactly as by one context over
// the whole picture); smaller ones are not worth the hand-off.
constexpr int64_t THREADED_MIN_PIXELS = 256 * 1024;
// Band edges fall on multiples of 16 rows, which keeps 4:2:0 chroma rows whole in each band.
constexpr int BAND_ROWS_MULTIPLE = 16;

int conversion_bands(int64_t pixels) {
  if (pixels < THREADED_MIN_PIXELS || workers_threads() == 0) return 1;
  return std::min(dib_converter::MAX_BANDS, workers_bands());
}

SwsContext* make_context(int width, int height, AVPixelFormat format, const dib_layout& layout) {
  SwsContext* sws = sws_alloc_context();
  if (!sws) return nullptr;
  if (av_opt_set_int(sws, "srcw", width, 0) < 0 || av_opt_set_int(sws, "srch", height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "src_format", format, 0) < 0 ||
      av_opt_set_int(sws, "dstw", layout.width, 0) < 0 ||
      av_opt_set_int(sws, "dsth", layout.height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "dst_format", layout.pix_fmt, 0) < 0 ||
      av_opt_set_int(sws, "sws_flags", SCALE_FLAGS, 0) < 0 ||
      sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  return sws;
}

void free_contexts(dib_converter& c) {
  for (SwsContext*& s : c.sws) {
    sws_freeContext(s);
    s = nullptr;
  }
  c.bands = 0;
}

// One conversion, cut into bands: what each band's thread needs.
struct band_job {
  dib_converter* c;
  const AVFrame* frame;
  AVFrame* out;
  int rows_per_band;
  std::atomic<bool> failed{false};
};

void convert_band(void* p, int band, int) {
  band_job& j = *static_cast<band_job*>(p);
  int y0 = band * j.rows_per_band, y1 = std::min(j.out->height, y0 + j.rows_per_band);
  if (y0 >= y1) return;
  SwsContext* sws = j.c->sws[band];
  int ret = sws_frame_start(sws, j.out, j.frame);
  if (ret >= 0) ret = sws_send_slice(sws, 0, unsigned(j.frame->height));
  if (ret >= 0) ret = sws_receive_slice(sws, unsigned(y0), unsigned(y1 - y0));
  sws_frame_end(sws);
  if (ret < 0) j.failed.store(true, std::memory_order_relaxed);
}

void keep_buffer(void*, uint8_t*) {}  // the picture's memory is the caller's or the scratch's

// Converts the whole frame into one top-down picture at dst with rows stride bytes apart
// (negative: bottom row first), band by band.
bool scale(dib_converter& c, const AVFrame* frame, const dib_layout& layout, uint8_t* dst,
           int stride, size_t size) {
  AVFrame* out = c.out;
  out->buf[0] = av_buffer_create(stride < 0 ? dst + int64_t(layout.height - 1) * stride : dst, size,
                                 keep_buffer, nullptr, 0);
  if (!out->buf[0]) return false;
  out->data[0] = dst;
  out->linesize[0] = stride;
  out->width = layout.width;
  out->height = layout.height;
  out->format = layout.pix_fmt;
  band_job job{&c, frame, out, 0};
  int multiple = std::max(BAND_ROWS_MULTIPLE, int(sws_receive_slice_alignment(c.sws[0])));
  job.rows_per_band = (layout.height + c.bands - 1) / c.bands;
  job.rows_per_band = (job.rows_per_band + multiple - 1) / multiple * multiple;
  if (c.bands == 1)
    convert_band(&job, 0, 1);
  else
    workers_run(c.bands, convert_band, &job);
  av_frame_unref(out);
  return !job.failed.load(std::memory_order_relaxed);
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
  if (c.bands && c.src_width == width && c.src_height == height && c.src_format == format &&
      c.dst_width == layout.width && c.dst_height == layout.height &&
      c.dst_format == layout.pix_fmt)
    return true;
  free_contexts(c);
  int bands = conversion_bands(int64_t(layout.width) * layout.height);
  for (int b = 0; b < bands; ++b) {
    c.sws[b] = make_context(width, height, format, layout);
    if (!c.sws[b]) {
      free_contexts(c);
      return false;
    }
  }
  c.bands = bands;
  c.src_width = width;
  c.src_height = height;
  c.src_format = format;
  c.dst_width = layout.width;
  c.dst_height = layout.height;
  c.dst_format = layout.pix_fmt;
  return true;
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
  free_contexts(c);
  av_freep(&c.scratch);
  c.scratch_size = 0;
  av_frame_free(&c.out);
}
