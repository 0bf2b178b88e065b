// Painting a client window: the part of the virtual screen that lies under it, converted
// to cairo's 0x00RRGGBB pixels. DIVE's blits mark the screen changed from their thread;
// that schedules one redraw of every client on the PM thread (at most one pending).
#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/screen.h"
#include "gtk_backend.h"
#include "pm/pm_internal.h"

namespace {

std::atomic<bool> redraw_pending{false};

gboolean redraw_clients(gpointer) {
  redraw_pending = false;
  for (HWND hwnd : pm_frame_windows()) {
    const pm_window* frame = pm_find_window(hwnd);
    const pmgtk_frame* g = frame ? static_cast<const pmgtk_frame*>(frame->backend) : nullptr;
    if (g && g->area) gtk_widget_queue_draw(g->area);
  }
  return G_SOURCE_REMOVE;
}

void on_screen_changed(int32_t, int32_t, int32_t, int32_t) {
  if (!redraw_pending.exchange(true)) {
    g_idle_add_full(G_PRIORITY_DEFAULT, redraw_clients, nullptr, nullptr);
  }
}

// 5-6-5 pixels to 0x00RRGGBB, each channel widened by replicating its top bits. The window
// shows every frame through this loop on the PM thread, with the screen locked against
// DIVE's next blit, so it goes eight pixels a step (SSE2, in every x86-64 processor).
void convert_r565_row(const uint8_t* src, uint32_t* dst, int n) {
  int i = 0;
#if defined(__x86_64__)
  const __m128i six = _mm_set1_epi16(0x3F), five = _mm_set1_epi16(0x1F);
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    __m128i r = _mm_srli_epi16(v, 11);
    __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), six);
    __m128i b = _mm_and_si128(v, five);
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(gb, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_unpackhi_epi16(gb, r));
  }
#endif
  for (src += 2 * i; i < n; ++i, src += 2) {
    uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8;
    uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    dst[i] = ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
  }
}

// One row of n screen pixels to 0x00RRGGBB.
void convert_row(const virtual_screen* s, const uint8_t* src, uint32_t* dst, int n) {
  switch (s->depth) {
    case 16: convert_r565_row(src, dst, n); break;
    case 24:
      for (int i = 0; i < n; ++i, src += 3)
        dst[i] = uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
      break;
    case 32:
      for (int i = 0; i < n; ++i, src += 4)
        dst[i] = uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
      break;
    default:
      for (int i = 0; i < n; ++i, src += s->bytes_per_pixel) dst[i] = screen_pixel_rgb(s, src);
      break;
  }
}

// Copies the screen rectangle at (sx, sy), top-down, into the surface rectangle x0..x1,
// y0..y1; black where it lies off the screen.
void fill_surface(cairo_surface_t* surface, int sx, int sy, int x0, int y0, int x1, int y1) {
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  virtual_screen* s = screen_get();
  screen_lock();
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    int screen_y = sy + y;
    int from = std::max(x0, -sx), to = std::min(x1, s->width - sx);
    if (screen_y < 0 || screen_y >= s->height || to <= from) {
      std::fill(row + x0, row + x1, 0u);
      continue;
    }
    std::fill(row + x0, row + from, 0u);
    std::fill(row + to, row + x1, 0u);
    const uint8_t* src = s->pixels + size_t(screen_y) * size_t(s->stride) +
                         size_t(sx + from) * size_t(s->bytes_per_pixel);
    convert_row(s, src, row + from, to - from);
  }
  screen_unlock();
  cairo_surface_mark_dirty_rectangle(surface, x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

gboolean pmgtk_paint_client(GtkWidget* area, cairo_t* cr, gpointer hwnd) {
  pm_window* frame = pm_find_window(HWND(reinterpret_cast<uintptr_t>(hwnd)));
  pmgtk_frame* g = frame ? static_cast<pmgtk_frame*>(frame->backend) : nullptr;
  if (!g) return FALSE;
  GtkAllocation a;
  gtk_widget_get_allocation(area, &a);
  if (a.width <= 0 || a.height <= 0) return TRUE;
  // Only the part of the client that can be on the screen is kept and painted, so a window
  // far larger than the screen costs no more memory than the screen; the rest is black.
  const int sx = g->root_x + a.x - pmgtk_monitor.x, sy = g->root_y + a.y - pmgtk_monitor.y;
  const int vx0 = std::clamp(-sx, 0, a.width), vy0 = std::clamp(-sy, 0, a.height);
  const int vx1 = std::clamp(pmgtk_monitor.width - sx, 0, a.width);
  const int vy1 = std::clamp(pmgtk_monitor.height - sy, 0, a.height);
  if (vx0 > 0 || vy0 > 0 || vx1 < a.width || vy1 < a.height) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  if (vx1 <= vx0 || vy1 <= vy0) return TRUE;
  const int vw = vx1 - vx0, vh = vy1 - vy0;
  if (!g->surface || cairo_image_surface_get_width(g->surface) != vw ||
      cairo_image_surface_get_height(g->surface) != vh) {
    if (g->surface) cairo_surface_destroy(g->surface);
    g->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, vw, vh);
  }
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  int x0 = std::clamp(int(cx0), vx0, vx1), y0 = std::clamp(int(cy0), vy0, vy1);
  int x1 = std::clamp(int(cx1 + 0.999), vx0, vx1), y1 = std::clamp(int(cy1 + 0.999), vy0, vy1);
  if (x1 > x0 && y1 > y0) {
    fill_surface(g->surface, sx + vx0, sy + vy0, x0 - vx0, y0 - vy0, x1 - vx0, y1 - vy0);
  }
  cairo_set_source_surface(cr, g->surface, vx0, vy0);
  cairo_paint(cr);
  return TRUE;
}

void pmgtk_paint_start() { screen_set_change_listener(on_screen_changed); }
void pmgtk_paint_stop() { screen_set_change_listener(nullptr); }
