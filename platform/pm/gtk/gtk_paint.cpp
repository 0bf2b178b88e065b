// Painting a client window: the part of the virtual screen that lies under it, converted
// to cairo's 0x00RRGGBB pixels. DIVE's blits mark the screen changed from their thread;
// that schedules one redraw of every client on the PM thread (at most one pending).
#include <algorithm>
#include <atomic>
#include <cstring>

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

// One row of n screen pixels to 0x00RRGGBB.
void convert_row(const virtual_screen* s, const uint8_t* src, uint32_t* dst, int n) {
  switch (s->depth) {
    case 16:
      for (int i = 0; i < n; ++i, src += 2) {
        uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8;
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        dst[i] = ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
      }
      break;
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
    std::fill(row + x0, row + x1, 0u);
    int screen_y = sy + y;
    if (screen_y < 0 || screen_y >= s->height) continue;
    int from = std::max(x0, -sx), to = std::min(x1, s->width - sx);
    if (to <= from) continue;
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
