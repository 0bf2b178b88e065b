/*
 * Checks frame_geometry_for against a table of video and screen sizes: the frame is the video plus
 * its decorations, centred on the screen, and its origin may be negative.
 */
#include <gtest/gtest.h>

#include "app/frame_geometry.h"

namespace {

struct geometry_case {
  const char* name;
  LONG width, height, cx_border, cy_border, title, menu, cx_screen, cy_screen;
  frame_geometry expected;
};

TEST(FrameGeometry, ClientGetsTheVideoSizeAndTheFrameIsCentred) {
  // First row: 320 + 2 * 4 = 328 wide and 240 + 2 * 4 + 20 + 20 = 288 high, so x = (1024 - 328) /
  // 2 = 348 and y = (768 - 288) / 2 = 240.
  const geometry_case cases[] = {
      {"borders and bars", 320, 240, 4, 4, 20, 20, 1024, 768, {348, 240, 328, 288}},
      {"gtk: only the menu bar", 320, 240, 0, 0, 0, 25, 1024, 768, {352, 251, 320, 265}},
      // 1289 wide on 1024: -265 halves toward zero to -132, not -133.
      {"wider than the screen", 1281, 240, 4, 4, 20, 20, 1024, 768, {-132, 240, 1289, 288}},
      {"taller than the screen", 320, 801, 4, 4, 20, 20, 1024, 768, {348, -40, 328, 849}},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_geometry g = frame_geometry_for(c.width, c.height, c.cx_border, c.cy_border, c.title,
                                          c.menu, c.cx_screen, c.cy_screen);
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.cx, c.expected.cx);
    EXPECT_EQ(g.cy, c.expected.cy);
  }
}

}  // namespace
