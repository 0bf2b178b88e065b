// An 8-bit (LUT8) virtual screen: the player's frame sequence with the 2 x 2 dither, the
// dither pattern itself, and the destination palette.
#include <cstring>
#include <set>

#include "dive_fixture.h"
#include "pixel_reference.h"
#include "screen_setup.h"

namespace {

const bool screen_prepared = prepare_screen(32, 24, "8");

class Lut8Screen : public DiveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_prepared);
    DiveTest::SetUp();
    vs = screen_get();
    ASSERT_EQ(vs->depth, 8);
    std::memset(vs->pixels, 0xFF, size_t(vs->stride) * size_t(vs->height));
  }
  uint8_t at(int x, int y) { return vs->pixels[y * vs->stride + x]; }

  // Shows a BGR3 picture through an intermediate screen-format image at the screen's top-left
  // corner, 1:1, as the player does.
  void show(test_image& frame, ULONG dither) {
    ULONG f = wrap(frame), i = 0;
    ASSERT_EQ(DiveAllocImageBuffer(dive, &i, FOURCC_SCRN, ULONG(frame.width), ULONG(frame.height),
                                   0, nullptr),
              DIVE_SUCCESS);
    std::vector<RECTL> rects = {{0, 0, frame.width, frame.height}};
    SETUP_BLITTER s = make_setup(frame.fourcc, FOURCC_SCRN, ULONG(frame.width), ULONG(frame.height),
                                 ULONG(frame.width), ULONG(frame.height), rects);
    s.ulDitherType = dither;
    ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, f, i), DIVE_SUCCESS);
    s.fccSrcColorFormat = FOURCC_SCRN;
    s.lScreenPosY = vs->height - frame.height;
    ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, i, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
    DiveFreeImageBuffer(dive, f);
    DiveFreeImageBuffer(dive, i);
    settle_screen();
  }
  virtual_screen* vs = nullptr;
};

TEST_F(Lut8Screen, CapsReportThePaletteMode) {
  DIVE_CAPS caps{};
  caps.ulStructLen = sizeof caps;
  ASSERT_EQ(DiveQueryCaps(&caps, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  EXPECT_EQ(caps.ulDepth, 8u);
  EXPECT_EQ(caps.fccColorEncoding, FOURCC_LUT8);
  EXPECT_EQ(caps.ulScanLineBytes, 32u);
}

// A red halfway between two levels of the palette's colour cube: the dither mixes the two
// levels in a checkerboard; without it every pixel takes the nearer level.
TEST_F(Lut8Screen, DitherMixesTheNeighbouringPaletteColours) {
  test_image frame = make_image(FOURCC_BGR3, 4, 4, 0, 0);
  for (int k = 0; k < 16; ++k) frame.bytes[3 * k + 2] = 127;
  const int low = ref_nearest(vs->palette, 102, 0, 0), high = ref_nearest(vs->palette, 153, 0, 0);
  ASSERT_NE(low, high);

  show(frame, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), (x + y) % 2 ? high : low) << x << "," << y;
  show(frame, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), low) << x << "," << y;
}

// Any picture: each screen index is the reference dither of its source colour.
TEST_F(Lut8Screen, DitheredFrameMatchesTheReference) {
  test_image frame = make_image(FOURCC_BGR3, 9, 5, 1, 0);
  frame.bytes = ref_pattern(frame.bytes.size(), 8);
  show(frame, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) {
      ref_rgb c = ref_read(FOURCC_BGR3, frame.row(y), x, nullptr);
      ASSERT_EQ(at(x, y), ref_lut8(vs->palette, c, x, y, true)) << x << "," << y;
    }
}

TEST_F(Lut8Screen, DestinationPaletteFollowsTheScreenOrATable) {
  test_image red = make_image(FOURCC_BGR3, 2, 1, 0, 0);
  red.bytes = {0, 0, 255, 0, 255, 0};  // red, green
  // A table: all black but entry 7, pure red.
  std::vector<BYTE> table(4 * 256, 0);
  table[4 * 7 + 2] = 255;
  ASSERT_EQ(DiveSetDestinationPalette(dive, 0, 256, table.data()), DIVE_SUCCESS);
  show(red, 0);
  EXPECT_EQ(at(0, 0), 7);
  EXPECT_EQ(at(1, 0), 0);
  EXPECT_EQ(DiveSetDestinationPalette(dive, 200, 57, table.data()), DIVE_ERR_INVALID_PALETTE);

  // The physical palette changes; count 0 and no table take it over.
  uint32_t saved[256];
  std::memcpy(saved, vs->palette, sizeof saved);
  screen_lock();
  for (int i = 0; i < 256; ++i) vs->palette[i] = saved[255 - i];
  screen_unlock();
  ASSERT_EQ(DiveSetDestinationPalette(dive, 0, 0, nullptr), DIVE_SUCCESS);
  show(red, 0);
  EXPECT_EQ(at(0, 0), ref_nearest(vs->palette, 252, 4, 4));
  EXPECT_EQ(vs->palette[at(0, 0)], 0xFF0000u);
  screen_lock();
  std::memcpy(vs->palette, saved, sizeof saved);
  screen_unlock();
}

}  // namespace
