// Inversion, stretching, source rectangles, destination positions and clipping, on image
// buffers. Source pixels carry their own coordinates, so each destination pixel tells
// which source pixel it came from.
#include <array>
#include <string>

#include "dive_fixture.h"
#include "pixel_reference.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

// BGR4 source whose pixel (x, y) is blue x, green y, red 0x80 (y counted from the top).
test_image labelled_source(int w, int h) {
  test_image im = make_image(FOURCC_BGR4, w, h, 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = im.row(y) + 4 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0x80, p[3] = 0;
    }
  return im;
}

// The destination as text, one line per row from the top: "xy" per pixel from the source
// label, ".." where nothing was written.
std::string picture(test_image& dst) {
  std::string s;
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x) {
      const uint8_t* p = dst.row(y) + 4 * x;
      s += p[2] == UNTOUCHED ? std::string("..") : std::to_string(p[0]) + std::to_string(p[1]);
      s += x + 1 < dst.width ? " " : "";
    }
    s += "\n";
  }
  return s;
}

struct geometry_case {
  const char* name;
  int src_w, src_h;      // source image
  ULONG sx, sy, sw, sh;  // source rectangle
  ULONG invert;
  int dst_w, dst_h;          // destination image
  LONG px, py;               // picture position (y up)
  ULONG pw, ph;              // picture size
  std::vector<RECTL> rects;  // visible rectangles (y up)
  const char* expected;
};

const geometry_case cases[] = {
    {"identity",
     3,
     2,
     0,
     0,
     3,
     2,
     0,
     3,
     2,
     0,
     0,
     3,
     2,
     {{0, 0, 3, 2}},
     "00 10 20\n"
     "01 11 21\n"},
    {"inverted",
     3,
     3,
     0,
     0,
     3,
     3,
     1,
     3,
     3,
     0,
     0,
     3,
     3,
     {{0, 0, 3, 3}},
     "02 12 22\n"
     "01 11 21\n"
     "00 10 20\n"},
    {"stretched_up",
     2,
     2,
     0,
     0,
     2,
     2,
     0,
     4,
     4,
     0,
     0,
     4,
     4,
     {{0, 0, 4, 4}},
     "00 00 10 10\n"
     "00 00 10 10\n"
     "01 01 11 11\n"
     "01 01 11 11\n"},
    {"shrunk_by_centre_samples",
     4,
     4,
     0,
     0,
     4,
     4,
     0,
     2,
     2,
     0,
     0,
     2,
     2,
     {{0, 0, 2, 2}},
     "11 31\n"
     "13 33\n"},
    {"to_one_pixel_from_odd_size", 5, 3, 0, 0, 5, 3, 0, 1, 1, 0, 0, 1, 1, {{0, 0, 1, 1}}, "21\n"},
    {"odd_to_odd_both_ways",
     3,
     5,
     0,
     0,
     3,
     5,
     1,
     7,
     2,
     0,
     0,
     7,
     2,
     {{0, 0, 7, 2}},
     "03 03 13 13 13 23 23\n"
     "01 01 11 11 11 21 21\n"},
    {"source_rectangle",
     5,
     4,
     1,
     2,
     3,
     2,
     0,
     3,
     2,
     0,
     0,
     3,
     2,
     {{0, 0, 3, 2}},
     "12 22 32\n"
     "13 23 33\n"},
    {"picture_placed_with_y_up",
     2,
     2,
     0,
     0,
     2,
     2,
     0,
     5,
     4,
     2,
     1,
     2,
     2,
     {{0, 0, 5, 4}},
     ".. .. .. .. ..\n"
     ".. .. 00 10 ..\n"
     ".. .. 01 11 ..\n"
     ".. .. .. .. ..\n"},
    {"no_rectangles",
     2,
     2,
     0,
     0,
     2,
     2,
     0,
     2,
     2,
     0,
     0,
     2,
     2,
     {},
     ".. ..\n"
     ".. ..\n"},
    {"several_rectangles",
     4,
     3,
     0,
     0,
     4,
     3,
     0,
     4,
     3,
     0,
     0,
     4,
     3,
     {{0, 0, 2, 1}, {3, 1, 4, 3}, {1, 2, 2, 3}},
     ".. 10 .. 30\n"
     ".. .. .. 31\n"
     "02 12 .. ..\n"},
    {"rectangles_beyond_the_image_and_inverted",
     3,
     3,
     0,
     0,
     3,
     3,
     0,
     3,
     3,
     0,
     0,
     3,
     3,
     {{-100, -100, 1, 100}, {3, 0, 9, 9}, {2, 2, 1, 1}},
     "00 .. ..\n"
     "01 .. ..\n"
     "02 .. ..\n"},
    {"picture_partly_outside_the_image",
     3,
     3,
     0,
     0,
     3,
     3,
     0,
     3,
     3,
     -1,
     1,
     3,
     3,
     {{-50, -50, 50, 50}},
     "11 21 ..\n"
     "12 22 ..\n"
     ".. .. ..\n"},
    {"empty_destination_size",
     2,
     2,
     0,
     0,
     2,
     2,
     0,
     2,
     2,
     0,
     0,
     0,
     0,
     {{0, 0, 2, 2}},
     ".. ..\n"
     ".. ..\n"},
};

void PrintTo(const geometry_case& c, std::ostream* os) { *os << c.name; }

class geometry : public dive_test, public ::testing::WithParamInterface<geometry_case> {};

TEST_P(geometry, draws_the_expected_source_pixels) {
  geometry_case c = GetParam();
  test_image src = labelled_source(c.src_w, c.src_h);
  test_image dst = make_image(FOURCC_BGR4, c.dst_w, c.dst_h, 4, UNTOUCHED);
  SETUP_BLITTER s = make_setup(FOURCC_BGR4, FOURCC_BGR4, c.sw, c.sh, c.pw, c.ph, c.rects);
  s.ulSrcPosX = c.sx;
  s.ulSrcPosY = c.sy;
  s.fInvert = c.invert;
  s.lDstPosX = c.px;
  s.lDstPosY = c.py;
  blit(src, dst, s);
  EXPECT_EQ(picture(dst), c.expected);
  for (int y = 0; y < dst.height; ++y)
    for (int k = dst.width * 4; k < dst.line; ++k) ASSERT_EQ(dst.row(y)[k], UNTOUCHED);
}

INSTANTIATE_TEST_SUITE_P(cases, geometry, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<geometry_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Stretching through a converting row loop (R565 to BGR3) samples the same pixels as the
// copying one: each destination pixel is the reference conversion of its mapped source.
TEST_F(dive_test, stretching_with_conversion_samples_like_the_map) {
  for (auto [sw, sh, dw, dh] : {std::array<int, 4>{5, 3, 11, 7}, {9, 8, 4, 3}, {6, 6, 1, 1}}) {
    test_image src = make_image(FOURCC_R565, sw, sh, 2, 0);
    src.bytes = ref_pattern(src.bytes.size(), uint32_t(sw * 100 + dw));
    test_image dst = make_image(FOURCC_BGR3, dw, dh, 1, UNTOUCHED);
    std::vector<RECTL> rects = {{0, 0, dw, dh}};
    SETUP_BLITTER s =
        make_setup(FOURCC_R565, FOURCC_BGR3, ULONG(sw), ULONG(sh), ULONG(dw), ULONG(dh), rects);
    s.fInvert = 1;
    blit(src, dst, s);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        int from_x = (2 * x + 1) * sw / (2 * dw);
        int from_y = sh - 1 - (2 * y + 1) * sh / (2 * dh);
        ref_rgb want = ref_read(FOURCC_R565, src.row(from_y), from_x, nullptr);
        const uint8_t* p = dst.row(y) + 3 * x;
        ASSERT_EQ((ref_rgb{p[2], p[1], p[0]}), want)
            << sw << "x" << sh << " to " << dw << "x" << dh << " at " << x << "," << y;
      }
  }
}

}  // namespace
