#include "dib_convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "declared_colours.h"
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
// A picture is scaled to the DIB when each of its sides is at most this many times the
// DIB's (shrinking) or the DIB's at most this many times its own (enlarging); libswscale's
// filters and line buffers grow with the ratio and with the DIB's width, so a picture far
// off the size the file declares (a damaged or hostile header) is placed instead.
constexpr int64_t MAX_SHRINK = 2;
constexpr int64_t MAX_ENLARGE = 4;
// Rows going through the scratch block at a time: about this many bytes, so that they are
// still in the cache when they are copied into the DIB.
constexpr int64_t BLOCK_BYTES = 64 * 1024;

bool straight_into_dib(const dib_layout& layout) {
  size_t row_bytes = size_t(layout.width) * size_t(layout.bit_count) / 8;
  return layout.width % DIRECT_WIDTH_MULTIPLE == 0 && size_t(layout.stride) == row_bytes;
}

int64_t scratch_stride(const dib_layout& layout) {
  int64_t row = dib_stride(layout.width, layout.bit_count);
  return (row + ROW_SLACK + ALIGN - 1) / ALIGN * ALIGN;
}

// Output rows are asked of libswscale in multiples of this (band edges, block edges).
int row_multiple(const dib_converter& c) {
  return std::max(BAND_ROWS_MULTIPLE, int(sws_receive_slice_alignment(c.sws[0])));
}

int block_rows(const dib_layout& layout, int multiple) {
  int64_t rows = BLOCK_BYTES / scratch_stride(layout) / multiple * multiple;
  return int(std::min<int64_t>(std::max<int64_t>(rows, multiple), layout.height));
}

size_t block_bytes(const dib_layout& layout, int multiple) {
  int64_t bytes = block_rows(layout, multiple) * scratch_stride(layout) + ROW_SLACK;
  return size_t((bytes + ALIGN - 1) / ALIGN * ALIGN);
}

int conversion_bands(int64_t pixels) {
  if (pixels < THREADED_MIN_PIXELS || workers_threads() == 0) return 1;
  return std::min(dib_converter::MAX_BANDS, workers_bands());
}

// A context for pictures like `frame`, in the colours it declares.
SwsContext* make_context(const AVFrame* frame, const dib_layout& layout) {
  SwsContext* sws = sws_alloc_context();
  if (!sws) return nullptr;
  if (av_opt_set_int(sws, "srcw", frame->width, 0) < 0 ||
      av_opt_set_int(sws, "srch", frame->height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "src_format", AVPixelFormat(frame->format), 0) < 0 ||
      av_opt_set_int(sws, "dstw", layout.width, 0) < 0 ||
      av_opt_set_int(sws, "dsth", layout.height, 0) < 0 ||
      av_opt_set_pixel_fmt(sws, "dst_format", layout.pix_fmt, 0) < 0 ||
      av_opt_set_int(sws, "sws_flags", SCALE_FLAGS, 0) < 0 ||
      sws_init_context(sws, nullptr, nullptr) < 0 || !use_declared_colours(sws, frame)) {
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

uint8_t no_pixels;
void keep_buffer(void*, uint8_t*) {}  // the picture's memory is the caller's or the scratch's

// An output frame record whose buffer reference owns nothing: libswscale wants one, the
// pixels it points at are set per conversion.
AVFrame* make_output_frame() {
  AVFrame* out = av_frame_alloc();
  if (out && !(out->buf[0] = av_buffer_create(&no_pixels, 1, keep_buffer, nullptr, 0)))
    av_frame_free(&out);
  return out;
}

// Output rows y .. y + rows - 1 of `frame` into `out`, whose row 0 is at out->data[0].
bool convert_slice(SwsContext* sws, AVFrame* out, const AVFrame* frame, int y, int rows) {
  int ret = sws_frame_start(sws, out, frame);
  if (ret >= 0) ret = sws_send_slice(sws, 0, unsigned(frame->height));
  if (ret >= 0) ret = sws_receive_slice(sws, unsigned(y), unsigned(rows));
  sws_frame_end(sws);
  return ret >= 0;
}

// Writes output rows y0 .. y1 - 1 of `frame` into the DIB with band `band`'s context, either
// straight or a block of rows at a time through the band's scratch block.
bool convert_rows(dib_converter& c, int band, const AVFrame* frame, const dib_layout& layout,
                  uint8_t* dib, int y0, int y1) {
  AVFrame* out = c.out[band];
  out->width = layout.width;
  out->height = layout.height;
  out->format = layout.pix_fmt;
  if (straight_into_dib(layout)) {  // bottom row first through a negative stride
    out->data[0] = dib + int64_t(layout.height - 1) * layout.stride;
    out->linesize[0] = -layout.stride;
    return convert_slice(c.sws[band], out, frame, y0, y1 - y0);
  }
  int multiple = row_multiple(c);
  int64_t stride = scratch_stride(layout);
  int rows = block_rows(layout, multiple);
  uint8_t* block = c.scratch + size_t(band) * block_bytes(layout, multiple);
  size_t row_bytes = size_t(layout.width) * size_t(layout.bit_count) / 8;
  out->linesize[0] = int(stride);
  for (int y = y0; y < y1; y += rows) {
    int n = std::min(rows, y1 - y);
    // libswscale writes row y at data[0] + y * stride: that is the block's start. The
    // address of row 0 itself lies before the block and is never written to.
    out->data[0] = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(block) -
                                              uintptr_t(int64_t(y) * stride));
    if (!convert_slice(c.sws[band], out, frame, y, n)) return false;
    for (int i = 0; i < n; ++i)
      memcpy(dib + int64_t(layout.height - 1 - y - i) * layout.stride, block + i * stride,
             row_bytes);
  }
  return true;
}

// One conversion, cut into bands: what each band's thread needs.
struct band_job {
  dib_converter* c;
  const AVFrame* frame;
  const dib_layout* layout;
  uint8_t* dib;
  int rows_per_band;
  std::atomic<bool> failed{false};
};

void convert_band(void* p, int band, int) {
  band_job& j = *static_cast<band_job*>(p);
  int y0 = band * j.rows_per_band, y1 = std::min(j.layout->height, y0 + j.rows_per_band);
  if (y0 < y1 && !convert_rows(*j.c, band, j.frame, *j.layout, j.dib, y0, y1))
    j.failed.store(true, std::memory_order_relaxed);
}

bool reserve_scratch(dib_converter& c, const dib_layout& layout) {
  if (straight_into_dib(layout)) return true;
  size_t size = size_t(c.bands) * block_bytes(layout, row_multiple(c));
  if (size <= c.scratch_size) return true;
  av_freep(&c.scratch);
  c.scratch_size = 0;
  c.scratch = static_cast<uint8_t*>(av_malloc(size));
  if (!c.scratch) return false;
  c.scratch_size = size;
  return true;
}

// Contexts, output records and scratch for converting `frame` into `layout`.
LRESULT reserve(dib_converter& c, const AVFrame* frame, const dib_layout& layout) {
  auto format = AVPixelFormat(frame->format);
  if (frame->width <= 0 || frame->height <= 0 || !sws_isSupportedInput(format))
    return ICERR_BADFORMAT;
  if (!c.bands || c.src_width != frame->width || c.src_height != frame->height ||
      c.src_format != format || c.src_colorspace != frame->colorspace ||
      c.src_range != frame->color_range || c.dst_width != layout.width ||
      c.dst_height != layout.height || c.dst_format != layout.pix_fmt) {
    free_contexts(c);
    int bands = conversion_bands(int64_t(layout.width) * layout.height);
    for (int b = 0; b < bands; ++b) {
      if (!c.out[b] && !(c.out[b] = make_output_frame())) return ICERR_MEMORY;
      c.sws[b] = make_context(frame, layout);
      if (!c.sws[b]) {
        free_contexts(c);
        return ICERR_INTERNAL;
      }
    }
    c.bands = bands;
    c.src_width = frame->width;
    c.src_height = frame->height;
    c.src_format = format;
    c.src_colorspace = frame->colorspace;
    c.src_range = frame->color_range;
    c.dst_width = layout.width;
    c.dst_height = layout.height;
    c.dst_format = layout.pix_fmt;
  }
  return reserve_scratch(c, layout) ? ICERR_OK : ICERR_MEMORY;
}

LRESULT convert(dib_converter& c, const AVFrame* frame, const dib_layout& layout, uint8_t* out) {
  if (LRESULT rc = reserve(c, frame, layout)) return rc;
  int multiple = row_multiple(c);
  band_job job{&c, frame, &layout, out, 0};
  job.rows_per_band = (layout.height + c.bands - 1) / c.bands;
  job.rows_per_band = (job.rows_per_band + multiple - 1) / multiple * multiple;
  if (c.bands == 1)
    convert_band(&job, 0, 1);
  else
    workers_run(c.bands, convert_band, &job);
  return job.failed.load(std::memory_order_relaxed) ? ICERR_INTERNAL : ICERR_OK;
}

bool side_scales(int64_t picture, int64_t dib) {
  return picture <= dib * MAX_SHRINK && dib <= picture * MAX_ENLARGE;
}

// Black in the DIB's format over `bytes` bytes: zeros, or Y 16 with neutral chroma in YUY2.
void fill_black(uint8_t* row, size_t bytes, AVPixelFormat format) {
  if (format != AV_PIX_FMT_YUYV422) {
    memset(row, 0, bytes);
    return;
  }
  static constexpr uint8_t YUYV_BLACK[4] = {16, 128, 16, 128};
  for (size_t i = 0; i < bytes; ++i) row[i] = YUYV_BLACK[i % 4];
}

// The picture at its own size with its top left corner at the DIB's, the part past the
// DIB's edges left out and the DIB around it black: the work and memory of a conversion at
// the size of the smaller of the two.
LRESULT place(dib_converter& c, const AVFrame* frame, const dib_layout& layout, uint8_t* out) {
  if (!c.view && !(c.view = av_frame_alloc())) return ICERR_MEMORY;
  if (av_frame_ref(c.view, frame) < 0) return ICERR_MEMORY;
  c.view->width = std::min(frame->width, layout.width);
  c.view->height = std::min(frame->height, layout.height);
  dib_layout part = layout;
  part.width = c.view->width;
  part.height = c.view->height;
  part.size = uint32_t(int64_t(part.stride) * part.height);
  // Bottom row first: the picture's rows are the DIB's last part.height rows in memory.
  uint8_t* part_rows = out + int64_t(layout.height - part.height) * layout.stride;
  size_t part_row_bytes = size_t(part.width) * size_t(layout.bit_count) / 8;
  fill_black(out, size_t(part_rows - out), layout.pix_fmt);
  for (int y = 0; y < part.height; ++y)
    fill_black(part_rows + int64_t(y) * layout.stride + part_row_bytes,
               size_t(layout.stride) - part_row_bytes, layout.pix_fmt);
  LRESULT rc = convert(c, c.view, part, part_rows);
  av_frame_unref(c.view);
  return rc;
}

}  // namespace

LRESULT dib_convert(dib_converter& c, const AVFrame* frame, const dib_layout& layout,
                    uint8_t* out) {
  if (side_scales(frame->width, layout.width) && side_scales(frame->height, layout.height))
    return convert(c, frame, layout, out);
  return place(c, frame, layout, out);
}

void dib_converter_free(dib_converter& c) {
  free_contexts(c);
  for (AVFrame*& out : c.out) av_frame_free(&out);
  av_frame_free(&c.view);
  av_freep(&c.scratch);
  c.scratch_size = 0;
}
