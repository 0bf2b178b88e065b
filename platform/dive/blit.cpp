#include "blit.h"

#include <algorithm>

#include "common/screen.h"
#include "common/threads.h"
#include "common/trace.h"
#include "palette.h"
#include "workers/workers.h"

namespace {

// Conversions of pieces of at least this many pixels are drawn in bands of rows on DIVE's
// worker threads; below it the hand-off costs more than it saves. Straight copies stay on
// the caller's thread: memory, not the core, bounds them, and more threads do not help.
constexpr int64_t THREADED_MIN_PIXELS = 256 * 1024;

// Where a blit writes: top-down rows of stride bytes.
struct target {
  uint8_t* pixels;
  int64_t stride;
  int64_t width;
  int64_t height;
  dive_format format;
};

struct area {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // top-down, exclusive ends
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  void add(const area& a) {
    if (a.empty()) return;
    if (empty()) {
      *this = a;
      return;
    }
    x0 = std::min(x0, a.x0);
    y0 = std::min(y0, a.y0);
    x1 = std::max(x1, a.x1);
    y1 = std::max(y1, a.y1);
  }
};

// The rows of one visible piece, the same loop on whichever thread runs a band of it.
struct piece {
  const image_buffer* src;
  const target* t;
  const int32_t* rows;  // source row of each destination row from `top` on
  int64_t top;
  int64_t y0, y1;  // rows of the piece; bands count from y0
  row_args args;   // args.dst and args.src are set per row; args.ctx per band
  row_kernel kernel;
  bool dither;
  int64_t pixel_bytes;
  int64_t x0;
};

// Rows are drawn bottom row first. The codec writes a frame's picture top row first (into a
// bottom-up DIB), so the rows it wrote last, the ones still in the cache when a picture is
// bigger than the cache, are the first this loop reads.
void draw_rows(const piece& w, int64_t begin, int64_t end) {
  kernel_ctx ctx = *w.args.ctx;  // the dither phase is per row: each band has its own
  row_args args = w.args;
  args.ctx = &ctx;
  for (int64_t y = w.y0 + end - 1; y >= w.y0 + begin; --y) {
    args.src = w.src->pixels + int64_t(w.rows[y - w.top]) * w.src->line;
    args.dst = w.t->pixels + y * w.t->stride + w.x0 * w.pixel_bytes;
    dither_offsets(y, w.dither, ctx.dither);
    w.kernel(args);
  }
}

void draw_band(void* p, int band, int bands) {
  const piece& w = *static_cast<const piece*>(p);
  int64_t rows = w.y1 - w.y0;
  draw_rows(w, rows * band / bands, rows * (band + 1) / bands);
}

// What one blit draws with: the set-up in force and its maps, the instance's or a copy.
struct draw_params {
  const SETUP_BLITTER* setup;
  const RECTL* rects;
  const int32_t* cols;
  const int32_t* rows;
  dive_format src_format;
  const uint32_t* palette;
  const uint8_t* inverse;  // LUT8 destinations only
  bool mapped;             // cols is not one run of consecutive columns
};

// Draws the picture into every visible rectangle; returns the bounding box of what it wrote.
area draw(const draw_params& p, const image_buffer& src, const target& t, int64_t origin_x,
          int64_t origin_y) {
  const SETUP_BLITTER& s = *p.setup;
  const int64_t dst_w = s.ulDstWidth, dst_h = s.ulDstHeight;
  const int64_t left = origin_x + s.lDstPosX;
  const int64_t top = t.height - (origin_y + s.lDstPosY + dst_h);
  const bool mapped = p.mapped;
  const row_kernel kernel = kernel_for(p.src_format, t.format, mapped);
  const bool dither = s.ulDitherType == 1 && t.format == FMT_LUT8 && p.src_format != FMT_LUT8;
  const int64_t pixel_bytes = format_pixel_bytes(t.format);
  const bool plain_copy = p.src_format == t.format && !mapped;

  kernel_ctx ctx{p.palette, p.inverse, {0, 0}};
  area touched;
  for (ULONG k = 0; k < s.ulNumDstRects; ++k) {
    const RECTL& r = p.rects[k];
    area a;
    a.x0 = std::max({origin_x + r.xLeft, left, int64_t(0)});
    a.x1 = std::min({origin_x + r.xRight, left + dst_w, t.width});
    a.y0 = std::max({t.height - (origin_y + r.yTop), top, int64_t(0)});
    a.y1 = std::min({t.height - (origin_y + r.yBottom), top + dst_h, t.height});
    if (a.empty()) continue;
    piece w{&src, &t, p.rows, top, a.y0, a.y1, {}, kernel, dither, pixel_bytes, a.x0};
    w.args.cols = p.cols + (a.x0 - left);
    w.args.first = w.args.cols[0];
    w.args.count = int32_t(a.x1 - a.x0);
    w.args.dst_x = int32_t(a.x0);
    w.args.ctx = &ctx;
    if (!plain_copy && (a.x1 - a.x0) * (a.y1 - a.y0) >= THREADED_MIN_PIXELS)
      workers_run(workers_bands(), draw_band, &w);
    else
      draw_rows(w, 0, a.y1 - a.y0);
    touched.add(a);
  }
  return touched;
}

draw_params params_of(dive_instance& in, dive_format target_format) {
  return {&in.setup,
          in.rects.data(),
          in.maps[in.col_map].map.data(),
          in.maps[in.row_map].map.data(),
          in.src_format,
          in.palette,
          target_format == FMT_LUT8 ? instance_inverse(in) : nullptr,
          in.setup.ulSrcWidth != in.setup.ulDstWidth};
}

draw_params params_of(const saved_blit& b) {
  return {&b.setup,     b.rects.data(), b.cols.data(), b.rows.data(),
          b.src_format, b.palette,      b.inverse,     b.setup.ulSrcWidth != b.setup.ulDstWidth};
}

// Copies what a blit of `src` with the set-up in force draws with.
void save_blit(dive_instance& in, const image_buffer& src, dive_format target_format,
               saved_blit& b) {
  const draw_params p = params_of(in, target_format);
  b.src = src;
  b.setup = in.setup;
  b.rects.assign(p.rects, p.rects + in.setup.ulNumDstRects);
  b.setup.pVisDstRects = b.rects.data();
  const std::vector<int32_t>& cols = in.maps[in.col_map].map;
  const std::vector<int32_t>& rows = in.maps[in.row_map].map;
  b.cols.assign(cols.begin(), cols.end());
  b.rows.assign(rows.begin(), rows.end());
  b.src_format = in.src_format;
  b.palette = p.palette;
  b.inverse = p.inverse;
}

target screen_target() {
  virtual_screen* vs = screen_get();
  return {vs->pixels, vs->stride, vs->width, vs->height, format_of(vs->fourcc)};
}

// Draws to the screen under its lock, then marks and traces what became visible.
void draw_to_screen(const draw_params& p, const image_buffer& src, int64_t origin_x,
                    int64_t origin_y, bool queued) {
  const target t = screen_target();
  if (queued)
    screen_lock_for_queued_write();
  else
    screen_lock();
  area touched = draw(p, src, t, origin_x, origin_y);
  screen_unlock();
  if (touched.empty()) return;
  const SETUP_BLITTER& s = *p.setup;
  screen_mark_changed(int32_t(touched.x0), int32_t(touched.y0), int32_t(touched.x1 - touched.x0),
                      int32_t(touched.y1 - touched.y0));
  trace_printf("frame shown x=%d y=%d cx=%u cy=%u\n", int32_t(origin_x + s.lDstPosX),
               int32_t(origin_y + s.lDstPosY), s.ulDstWidth, s.ulDstHeight);
}

void run_screen_job(void* p) {
  const screen_job& j = *static_cast<const screen_job*>(p);
  draw_to_screen(params_of(j), j.src, j.origin_x, j.origin_y, true);
  screen_write_done();
  if (j.held) threads_release();
}

// Hands the blit to the instance's blitter thread; false when it has to be drawn here.
bool queue_screen_job(dive_instance& in, const image_buffer& src, int64_t origin_x,
                      int64_t origin_y) {
  screen_job& j = in.job;
  save_blit(in, src, screen_target().format, j);
  j.origin_x = origin_x;
  j.origin_y = origin_y;
  if (!in.blitter) in.blitter = std::make_unique<screen_blitter>();
  j.held = threads_hold();
  screen_write_queued();
  if (!in.blitter->start(run_screen_job, &j)) {
    screen_write_done();
    if (j.held) threads_release();
    return false;
  }
  in.job_pending = true;
  in.job_source_freed = false;
  return true;
}

// Whether a blit of `src` into `dst` with the set-up in force may wait for the screen blit
// that follows it: it fills the whole image, which is DIVE's memory (the caller reads it only
// through an access, which draws it first), and it needs neither palette nor dither.
bool may_defer(const dive_instance& in, const image_buffer& dst) {
  const SETUP_BLITTER& s = in.setup;
  if (!dst.capacity || in.src_format == FMT_LUT8 || in.dst_format == FMT_LUT8) return false;
  if (s.lDstPosX != 0 || s.lDstPosY != 0 || int64_t(s.ulDstWidth) != dst.width ||
      int64_t(s.ulDstHeight) != dst.height)
    return false;
  for (ULONG k = 0; k < s.ulNumDstRects; ++k) {
    const RECTL& r = in.rects[k];
    if (r.xLeft <= 0 && r.yBottom <= 0 && r.xRight >= dst.width && r.yTop >= dst.height)
      return true;
  }
  return false;
}

// Draws the screen blit of the deferred blit's image with the set-up in force straight
// from the deferred blit's source: each screen pixel takes the source pixel the image's
// pixel under it would have taken, through the same per-pixel conversion, so the screen
// shows what the two blits would have drawn. False when the set-up converts again (the
// image's format differs from the screen's); the image is then drawn first.
bool draw_joined(dive_instance& in) {
  if (in.src_format != in.dst_format) return false;
  deferred_blit& d = in.deferred;
  const std::vector<int32_t>& cols = in.maps[in.col_map].map;
  const std::vector<int32_t>& rows = in.maps[in.row_map].map;
  std::vector<int32_t> joined_cols(cols.size()), joined_rows(rows.size());
  for (size_t i = 0; i < cols.size(); ++i) joined_cols[i] = d.cols[size_t(cols[i])];
  for (size_t i = 0; i < rows.size(); ++i) joined_rows[i] = d.rows[size_t(rows[i])];
  const draw_params p{
      &in.setup,
      in.rects.data(),
      joined_cols.data(),
      joined_rows.data(),
      d.src_format,
      d.palette,
      nullptr,
      in.setup.ulSrcWidth != in.setup.ulDstWidth || d.setup.ulSrcWidth != d.setup.ulDstWidth};
  draw_to_screen(p, d.src, in.setup.lScreenPosX, in.setup.lScreenPosY, false);
  d.shown = true;
  return true;
}

}  // namespace

void blit_draw_deferred(dive_instance& in) {
  if (!in.deferred_pending) return;
  in.deferred_pending = false;
  image_buffer* image = instance_buffer(in, in.deferred.image);
  if (!image) return;
  if (instance_job_reads(in, image->number)) instance_wait_job(in);
  const target t = {image->pixels, image->line, image->width, image->height, image->format};
  draw(params_of(in.deferred), in.deferred.src, t, 0, 0);
}

void blit_before_change(dive_instance& in, ULONG number, bool freed) {
  if (!in.deferred_pending) return;
  deferred_blit& d = in.deferred;
  if (number == d.image && freed) {
    in.deferred_pending = false;  // nobody can read the pixels any more
  } else if (number == d.image || (number == d.src.number && !(freed && d.shown))) {
    blit_draw_deferred(in);
  } else if (number == d.src.number) {
    // The image has been shown, and its source goes: the frame output frees the frame
    // before the image it never reads, so drawing the image now would be a pass for
    // nothing. Its pixels stay what they were.
    in.deferred_pending = false;
  }
}

ULONG blit_setup(dive_instance& in, const SETUP_BLITTER* p) {
  in.blitter_on = false;
  if (!p) return DIVE_SUCCESS;
  if (p->ulStructLen < sizeof(SETUP_BLITTER)) return DIVE_ERR_INSUFFICIENT_LENGTH;
  dive_format src = format_of(p->fccSrcColorFormat), dst = format_of(p->fccDstColorFormat);
  if (src == FMT_NONE || !format_is_destination(dst)) return DIVE_ERR_INVALID_FORMAT;
  if (p->ulSrcWidth > DIVE_MAX_DIMENSION || p->ulSrcHeight > DIVE_MAX_DIMENSION ||
      p->ulDstWidth > DIVE_MAX_DIMENSION || p->ulDstHeight > DIVE_MAX_DIMENSION)
    return DIVE_ERR_INVALID_SIZE;
  if (uint64_t(p->ulSrcPosX) + p->ulSrcWidth > DIVE_MAX_DIMENSION ||
      uint64_t(p->ulSrcPosY) + p->ulSrcHeight > DIVE_MAX_DIMENSION)
    return DIVE_ERR_INVALID_SOURCE_RECT;
  if (p->ulNumDstRects > DIVE_MAX_DST_RECTS || (p->ulNumDstRects && !p->pVisDstRects))
    return DIVE_ERR_INVALID_ARGUMENT;

  in.setup = *p;
  in.setup.ulStructLen = sizeof(SETUP_BLITTER);
  in.rects.assign(p->pVisDstRects, p->pVisDstRects + p->ulNumDstRects);
  in.setup.pVisDstRects = in.rects.data();
  in.src_format = src;
  in.dst_format = dst;
  in.col_map = instance_axis_map(in, p->ulSrcPosX, p->ulSrcWidth, p->ulDstWidth, false);
  in.row_map = instance_axis_map(in, p->ulSrcPosY, p->ulSrcHeight, p->ulDstHeight, p->fInvert != 0);
  in.blitter_on = true;
  return DIVE_SUCCESS;
}

ULONG blit_image(dive_instance& in, ULONG src_number, ULONG dst_number) {
  if (!in.blitter_on) return DIVE_ERR_BLITTER_NOT_SETUP;
  if (src_number == dst_number) return DIVE_ERR_INVALID_ARGUMENT;
  const image_buffer* src = instance_buffer(in, src_number);
  if (!src) return DIVE_ERR_INVALID_BUFFER_NUMBER;
  if (src->format != in.src_format) return DIVE_ERR_INVALID_CONVERSION;
  const SETUP_BLITTER& s = in.setup;
  if (uint64_t(s.ulSrcPosX) + s.ulSrcWidth > uint64_t(src->width) ||
      uint64_t(s.ulSrcPosY) + s.ulSrcHeight > uint64_t(src->height))
    return DIVE_ERR_INVALID_SOURCE_RECT;

  if (dst_number == DIVE_BUFFER_SCREEN) {
    if (!in.screen) return DIVE_ERR_NO_SCREEN;
    if (screen_target().format != in.dst_format) return DIVE_ERR_INVALID_CONVERSION;
    if (!s.ulSrcWidth || !s.ulSrcHeight || !s.ulDstWidth || !s.ulDstHeight) return DIVE_SUCCESS;
    instance_wait_job(in);  // screen blits land in the order of their calls
    if (in.deferred_pending && src_number == in.deferred.image) {
      if (draw_joined(in)) return DIVE_SUCCESS;
      blit_draw_deferred(in);
    }
    // DIVE's own memory can change only through calls that wait for the job, so the blit
    // may finish after this call; a caller's memory may change as soon as it returns.
    if (src->capacity && !src->accessed && queue_screen_job(in, *src, s.lScreenPosX, s.lScreenPosY))
      return DIVE_SUCCESS;
    draw_to_screen(params_of(in, in.dst_format), *src, s.lScreenPosX, s.lScreenPosY, false);
    return DIVE_SUCCESS;
  }
  const image_buffer* dst = instance_buffer(in, dst_number);
  if (!dst) return DIVE_ERR_INVALID_BUFFER_NUMBER;
  const target t = {dst->pixels, dst->line, dst->width, dst->height, dst->format};
  if (t.format != in.dst_format) return DIVE_ERR_INVALID_CONVERSION;
  if (!s.ulSrcWidth || !s.ulSrcHeight || !s.ulDstWidth || !s.ulDstHeight) return DIVE_SUCCESS;
  // A deferred blit that reads or writes either image is drawn first, in call order.
  if (in.deferred_pending && (dst_number == in.deferred.image || src_number == in.deferred.image ||
                              dst_number == in.deferred.src.number))
    blit_draw_deferred(in);
  if (may_defer(in, *dst)) {
    save_blit(in, *src, t.format, in.deferred);
    in.deferred.image = dst_number;
    in.deferred.shown = false;
    in.deferred_pending = true;
    return DIVE_SUCCESS;
  }
  if (instance_job_reads(in, dst_number)) instance_wait_job(in);
  draw(params_of(in, t.format), *src, t, 0, 0);
  return DIVE_SUCCESS;
}
