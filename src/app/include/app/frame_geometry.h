// The main window's frame for a video: pure arithmetic on PM's system values, apart from
// start-up so that it can be tested without the platform.
#pragma once

#include "os2/os2def.h"

// Frame position and size for a video of width x height: the client area gets exactly
// the video's size and the frame is centred (PM coordinates, y up; halves truncate
// toward zero).
struct frame_geometry {
  LONG x, y, cx, cy;
};
frame_geometry frame_geometry_for(LONG video_width, LONG video_height, LONG cx_size_border,
                                  LONG cy_size_border, LONG cy_title_bar, LONG cy_menu,
                                  LONG cx_screen, LONG cy_screen);
