// The frame output's two blits (frame into an image of DIVE's memory, the image to the
// screen) drawn as one pass: the screen ends exactly as when the image is the caller's
// memory, which DIVE always fills at once; and the image itself holds the frame's pixels
// whenever the caller can see them.
#include <cstring>
#include <string>
#include <vector>

#include "common/screen.h"
#include "dive_fixture.h"
#include "pixel_reference.h"
#include "screen_setup.h"

namespace {

constexpr int SCREEN_W = 1000, SCREEN_H = 700;
const bool screen_prepared = prepare_screen(SCREEN_W, SCREEN_H, nullptr);

struct join_case {
  const char* name;
  FOURCC format;         // of the frame
  int width, height;     // of the frame
  int image_w, image_h;  // of the image between (the frame stretched into it when it differs)
  LONG x, y;             // window's lower-left corner on the screen
  int cx, cy;            // window size: the image stretched to it
  std::vector<RECTL> visible;
};
void PrintTo(const join_case& c, std::ostream* os) { *os << c.name; }

// 801 x 401 and up: over the size DIVE draws in bands on its worker threads.
const join_case cases[] = {
    {"bgr3_whole", FOURCC_BGR3, 801, 401, 801, 401, 5, 7, 801, 401, {{0, 0, 801, 401}}},
    {"bgr3_stretched_clipped",
     FOURCC_BGR3,
     801,
     401,
     801,
     401,
     -30,
     200,
     990,
     520,
     {{0, 0, 990, 100}, {0, 100, 400, 520}}},
    {"bgr3_shrunk_off_the_top",
     FOURCC_BGR3,
     801,
     401,
     801,
     401,
     100,
     500,
     333,
     250,
     {{0, 0, 333, 250}}},
    {"r565_stretched", FOURCC_R565, 640, 480, 640, 480, 0, 0, 960, 690, {{0, 0, 960, 690}}},
    {"yuy2_whole", FOURCC_YUY2, 802, 402, 802, 402, 3, 3, 802, 402, {{0, 0, 802, 402}}},
    {"bgr4_frame_stretched_into_the_image",
     FOURCC_BGR4,
     500,
     300,
     900,
     600,
     10,
     10,
     700,
     500,
     {{0, 0, 700, 500}}},
};

class Joined : public DiveTest, public ::testing::WithParamInterface<join_case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_prepared);
    DiveTest::SetUp();
  }
  std::vector<uint8_t> screen_bytes() {
    settle_screen();
    virtual_screen* vs = screen_get();
    return {vs->pixels, vs->pixels + size_t(vs->stride) * size_t(vs->height)};
  }
  void clear_screen() {
    settle_screen();
    virtual_screen* vs = screen_get();
    std::memset(vs->pixels, 0x5A, size_t(vs->stride) * size_t(vs->height));
  }

  // The frame output's calls; the image is DIVE's memory unless `image_memory` is given.
  // With `free_frame_first` the frame is freed before the screen blit.
  void show(const join_case& c, test_image& frame, uint8_t* image_memory,
            bool free_frame_first = false) {
    RECTL image_rect = {0, 0, c.image_w, c.image_h};
    SETUP_BLITTER s{};
    s.ulStructLen = sizeof s;
    s.fInvert = 1;
    s.fccSrcColorFormat = c.format;
    s.ulSrcWidth = ULONG(c.width);
    s.ulSrcHeight = ULONG(c.height);
    s.fccDstColorFormat = FOURCC_SCRN;
    s.ulDstWidth = ULONG(c.image_w);
    s.ulDstHeight = ULONG(c.image_h);
    s.ulNumDstRects = 1;
    s.pVisDstRects = &image_rect;
    ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
    ULONG f = wrap(frame), image = 0;
    ASSERT_EQ(DiveAllocImageBuffer(dive, &image, FOURCC_SCRN, ULONG(c.image_w), ULONG(c.image_h),
                                   image_memory ? ULONG(2 * c.image_w) : 0, image_memory),
              DIVE_SUCCESS);
    BYTE* address = nullptr;
    ASSERT_EQ(DiveBeginImageBufferAccess(dive, image, &address, nullptr, nullptr), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, f, image), DIVE_SUCCESS);
    ASSERT_EQ(DiveEndImageBufferAccess(dive, image), DIVE_SUCCESS);
    if (free_frame_first) {
      ASSERT_EQ(DiveFreeImageBuffer(dive, f), DIVE_SUCCESS);
      std::fill(frame.bytes.begin(), frame.bytes.end(), 0);  // the caller reuses its memory
    }
    std::vector<RECTL> visible = c.visible;
    s.fInvert = 0;
    s.fccSrcColorFormat = FOURCC_SCRN;
    s.ulSrcWidth = ULONG(c.image_w);
    s.ulSrcHeight = ULONG(c.image_h);
    s.ulDstWidth = ULONG(c.cx);
    s.ulDstHeight = ULONG(c.cy);
    s.lScreenPosX = c.x;
    s.lScreenPosY = c.y;
    s.ulNumDstRects = ULONG(visible.size());
    s.pVisDstRects = visible.data();
    ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, image, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
    if (!free_frame_first) {
      EXPECT_EQ(DiveFreeImageBuffer(dive, f), DIVE_SUCCESS);
    }
    EXPECT_EQ(DiveFreeImageBuffer(dive, image), DIVE_SUCCESS);
  }
};

TEST_P(Joined, ScreenEqualsTheTwoSeparateBlits) {
  const join_case c = GetParam();
  test_image frame = make_image(c.format, c.width, c.height, 3, 0);
  const std::vector<uint8_t> pattern = ref_pattern(frame.bytes.size(), c.format ^ 0x1234);
  std::vector<uint8_t> image_memory(size_t(2 * c.image_w) * size_t(c.image_h));

  clear_screen();
  frame.bytes = pattern;
  show(c, frame, image_memory.data());
  const std::vector<uint8_t> two_passes = screen_bytes();

  for (bool free_frame_first : {false, true}) {
    clear_screen();
    frame.bytes = pattern;
    show(c, frame, nullptr, free_frame_first);
    ASSERT_TRUE(screen_bytes() == two_passes)
        << (free_frame_first ? "frame freed before the screen blit" : "in call order");
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, Joined, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<join_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Whatever reads the image through DIVE after the frame's blit finds the frame in it: an
// access, or a blit from it into another image.
TEST_F(DiveTest, TheImageHoldsTheFrameWhenItIsRead) {
  ASSERT_TRUE(screen_prepared);
  constexpr int W = 6, H = 4;
  test_image frame = make_image(FOURCC_R565, W, H, 0, 0);
  frame.bytes = ref_pattern(frame.bytes.size(), 9);
  std::vector<RECTL> whole = {{0, 0, W, H}};
  for (bool by_access : {true, false}) {
    SETUP_BLITTER s = make_setup(FOURCC_R565, FOURCC_R565, W, H, W, H, whole);
    s.fInvert = 1;
    ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
    ULONG f = wrap(frame), image = 0;
    ASSERT_EQ(DiveAllocImageBuffer(dive, &image, FOURCC_R565, W, H, 0, nullptr), DIVE_SUCCESS);
    ASSERT_EQ(DiveBlitImage(dive, f, image), DIVE_SUCCESS);
    test_image out = make_image(FOURCC_R565, W, H, 0, 0xEE);
    const uint8_t* pixels = out.bytes.data();
    ULONG line = 2 * W;
    if (by_access) {
      BYTE* address = nullptr;
      ASSERT_EQ(DiveBeginImageBufferAccess(dive, image, &address, &line, nullptr), DIVE_SUCCESS);
      pixels = address;
    } else {
      SETUP_BLITTER copy = make_setup(FOURCC_R565, FOURCC_R565, W, H, W, H, whole);
      ASSERT_EQ(DiveSetupBlitter(dive, &copy), DIVE_SUCCESS);
      ULONG o = wrap(out);
      ASSERT_EQ(DiveBlitImage(dive, image, o), DIVE_SUCCESS);
      EXPECT_EQ(DiveFreeImageBuffer(dive, o), DIVE_SUCCESS);
    }
    for (int y = 0; y < H; ++y)
      ASSERT_EQ(std::memcmp(pixels + size_t(y) * line, frame.row(H - 1 - y), 2 * W), 0)
          << (by_access ? "access" : "blit out") << ", row " << y;
    if (by_access) {
      EXPECT_EQ(DiveEndImageBufferAccess(dive, image), DIVE_SUCCESS);
    }
    EXPECT_EQ(DiveFreeImageBuffer(dive, f), DIVE_SUCCESS);
    EXPECT_EQ(DiveFreeImageBuffer(dive, image), DIVE_SUCCESS);
  }
}

}  // namespace
