// A DIVE instance per test and helpers to build set-ups and image buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os2/dive.h"

// An image in caller memory: height lines of `line` bytes, filled with `fill`.
struct test_image {
  FOURCC fourcc;
  int width, height, line;
  std::vector<uint8_t> bytes;
  uint8_t* row(int y) { return bytes.data() + size_t(y) * size_t(line); }
};

inline test_image make_image(FOURCC f, int w, int h, int pad, uint8_t fill) {
  int min_line = f == FOURCC_YUY2 ? (w + 1) / 2 * 4
                                  : w * (f == FOURCC_BGR3   ? 3
                                         : f == FOURCC_BGR4 ? 4
                                         : f == FOURCC_LUT8 ? 1
                                                            : 2);
  test_image im{f, w, h, min_line + pad, {}};
  im.bytes.assign(size_t(im.line) * size_t(h), fill);
  return im;
}

// A set-up that maps the whole src_w x src_h source onto dst_w x dst_h at (0, 0) with the
// given visible rectangles.
inline SETUP_BLITTER make_setup(FOURCC src, FOURCC dst, ULONG src_w, ULONG src_h, ULONG dst_w,
                                ULONG dst_h, std::vector<RECTL>& rects) {
  SETUP_BLITTER s{};
  s.ulStructLen = sizeof s;
  s.fccSrcColorFormat = src;
  s.fccDstColorFormat = dst;
  s.ulSrcWidth = src_w;
  s.ulSrcHeight = src_h;
  s.ulDstWidth = dst_w;
  s.ulDstHeight = dst_h;
  s.ulNumDstRects = ULONG(rects.size());
  s.pVisDstRects = rects.data();
  return s;
}

class DiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DiveOpen(&dive, FALSE, nullptr), DIVE_SUCCESS); }
  void TearDown() override { EXPECT_EQ(DiveClose(dive), DIVE_SUCCESS); }

  ULONG wrap(test_image& im) {
    ULONG n = 0;
    EXPECT_EQ(DiveAllocImageBuffer(dive, &n, im.fourcc, ULONG(im.width), ULONG(im.height),
                                   ULONG(im.line), im.bytes.data()),
              DIVE_SUCCESS);
    return n;
  }

  // Sets up, blits src into dst (both caller images) and frees the two buffers.
  void blit(test_image& src, test_image& dst, SETUP_BLITTER setup) {
    ULONG s = wrap(src), d = wrap(dst);
    ASSERT_EQ(DiveSetupBlitter(dive, &setup), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, s, d), DIVE_SUCCESS);
    EXPECT_EQ(DiveFreeImageBuffer(dive, s), DIVE_SUCCESS);
    EXPECT_EQ(DiveFreeImageBuffer(dive, d), DIVE_SUCCESS);
  }

  HDIVE dive = 0;
};
