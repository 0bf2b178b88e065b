// Big blits, which DIVE draws in bands of rows on worker threads, give the same pixels as the
// same blit drawn in pieces small enough to stay on the calling thread, and as the per-pixel
// reference; two instances blitting at once (one waits for the pool or draws alone) too.
#include <string>
#include <thread>

#include "common/screen.h"
#include "dive_fixture.h"
#include "pixel_reference.h"

namespace {

constexpr int W = 801, H = 401;  // 321 201 pixels: over the threaded size; odd, padded lines

struct band_case {
  const char* name;
  FOURCC src, dst;
  ULONG dither;
  int src_w, src_h;  // smaller than W x H: stretched (mapped rows and columns)
};

const band_case cases[] = {
    {"bgr3_to_r565", FOURCC_BGR3, FOURCC_R565, 0, W, H},
    {"bgr3_to_lut8_dithered", FOURCC_BGR3, FOURCC_LUT8, 1, W, H},
    {"yuy2_to_bgr4", FOURCC_YUY2, FOURCC_BGR4, 0, W, H},
    {"r565_to_r565", FOURCC_R565, FOURCC_R565, 0, W, H},
    {"bgr3_to_r565_stretched", FOURCC_BGR3, FOURCC_R565, 0, 300, 150},
    {"lut8_to_lut8_stretched", FOURCC_LUT8, FOURCC_LUT8, 0, 300, 150},
};

void PrintTo(const band_case& c, std::ostream* os) { *os << c.name; }

class Bands : public DiveTest, public ::testing::WithParamInterface<band_case> {
 protected:
  // src blitted upside down over the whole W x H destination through `rects`.
  test_image draw(const band_case& c, test_image& src, std::vector<RECTL> rects) {
    test_image dst = make_image(c.dst, W, H, 6, 0xEE);
    SETUP_BLITTER setup = make_setup(c.src, c.dst, ULONG(c.src_w), ULONG(c.src_h), W, H, rects);
    setup.fInvert = 1;
    setup.ulDitherType = c.dither;
    blit(src, dst, setup);
    return dst;
  }
};

TEST_P(Bands, ThreadedBlitEqualsSmallPieces) {
  const band_case c = GetParam();
  test_image src = make_image(c.src, c.src_w, c.src_h, 2, 0);
  src.bytes = ref_pattern(src.bytes.size(), c.src ^ c.dst);
  test_image whole = draw(c, src, {{0, 0, W, H}});
  std::vector<RECTL> strips;  // 7 rows each: far below the threaded size
  for (int y = 0; y < H; y += 7) strips.push_back({0, y, W, std::min(H, y + 7)});
  test_image pieces = draw(c, src, strips);
  ASSERT_EQ(whole.bytes.size(), pieces.bytes.size());
  for (int y = 0; y < H; ++y)
    ASSERT_TRUE(std::equal(whole.row(y), whole.row(y) + whole.line, pieces.row(y)))
        << "line " << y << " (padding included)";
}

INSTANTIATE_TEST_SUITE_P(Big, Bands, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<band_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The player's first blit, checked pixel by pixel: BGR3 bottom row first into R565.
TEST_F(DiveTest, ThreadedBgr3ToR565MatchesTheReference) {
  test_image src = make_image(FOURCC_BGR3, W, H, 1, 0);
  src.bytes = ref_pattern(src.bytes.size(), 17);
  test_image dst = make_image(FOURCC_R565, W, H, 2, 0xEE);
  std::vector<RECTL> rects = {{0, 0, W, H}};
  SETUP_BLITTER setup = make_setup(FOURCC_BGR3, FOURCC_R565, W, H, W, H, rects);
  setup.fInvert = 1;
  blit(src, dst, setup);
  const uint32_t* palette = screen_get()->palette;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::vector<uint8_t> want = ref_write(
          FOURCC_R565, ref_read(FOURCC_BGR3, src.row(H - 1 - y), x, palette), x, y, palette, false);
      ASSERT_TRUE(dst.row(y)[2 * x] == want[0] && dst.row(y)[2 * x + 1] == want[1])
          << "pixel " << x << "," << y;
    }
}

// Two instances on two threads blit big pictures at the same time, many times over; every
// result equals the one drawn alone.
TEST(DiveBandsConcurrent, TwoInstancesAtOnce) {
  test_image src = make_image(FOURCC_BGR3, W, H, 0, 0);
  src.bytes = ref_pattern(src.bytes.size(), 5);
  std::vector<RECTL> rects = {{0, 0, W, H}};
  auto run = [&](int times, std::vector<uint8_t>* last, bool* same) {
    HDIVE dive = 0;
    ASSERT_EQ(DiveOpen(&dive, FALSE, nullptr), DIVE_SUCCESS);
    test_image dst = make_image(FOURCC_R565, W, H, 0, 0);
    ULONG s = 0, d = 0;
    ASSERT_EQ(DiveAllocImageBuffer(dive, &s, FOURCC_BGR3, W, H, ULONG(src.line), src.bytes.data()),
              DIVE_SUCCESS);
    ASSERT_EQ(DiveAllocImageBuffer(dive, &d, FOURCC_R565, W, H, ULONG(dst.line), dst.bytes.data()),
              DIVE_SUCCESS);
    SETUP_BLITTER setup = make_setup(FOURCC_BGR3, FOURCC_R565, W, H, W, H, rects);
    ASSERT_EQ(DiveSetupBlitter(dive, &setup), DIVE_SUCCESS);
    *same = true;
    for (int i = 0; i < times; ++i) {
      std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(i));
      ASSERT_EQ(DiveBlitImage(dive, s, d), DIVE_SUCCESS);
      if (i > 0 && dst.bytes != *last) *same = false;
      *last = dst.bytes;
    }
    EXPECT_EQ(DiveClose(dive), DIVE_SUCCESS);
  };
  std::vector<uint8_t> alone, first, second;
  bool alone_same = false, first_same = false, second_same = false;
  run(1, &alone, &alone_same);
  std::thread a(run, 30, &first, &first_same), b(run, 30, &second, &second_same);
  a.join();
  b.join();
  EXPECT_TRUE(first_same);
  EXPECT_TRUE(second_same);
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

}  // namespace
