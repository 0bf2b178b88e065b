/*
 * Works out a centred frame in 64-bit sums, cutting each result to 32 bits only when stored, so
 * extreme sizes wrap instead of overflowing.
 */
#include "app/frame_geometry.h"

#include <cstdint>

namespace {

// Whole-word wrap-around arithmetic on the signed 32-bit values PM gives.
LONG wrap(int64_t v) { return static_cast<LONG>(static_cast<uint32_t>(v)); }

}  // namespace

frame_geometry frame_geometry_for(LONG video_width, LONG video_height, LONG cx_size_border,
                                  LONG cy_size_border, LONG cy_title_bar, LONG cy_menu,
                                  LONG cx_screen, LONG cy_screen) {
  frame_geometry g;
  g.cx = wrap(int64_t(video_width) + 2 * int64_t(cx_size_border));
  g.cy = wrap(int64_t(video_height) + 2 * int64_t(cy_size_border) + cy_title_bar + cy_menu);
  // Needs g.cx already set: on a 1024-wide screen a 648-wide frame gives 188, a 1108-wide one -42.
  g.x = wrap((int64_t(cx_screen) - g.cx) / 2);
  g.y = wrap((int64_t(cy_screen) - g.cy) / 2);
  return g;
}
