// Inversion, stretching, source rectangles, destination positions and clipping, on image
// buffers. Source pixels carry their own coordinates, so each destination pixel tells
// which source pixel it came from.
#include <array>
#include <string>

#include "dive_fixture.h"
#include "pixel_reference.h"

namespace {

// Draws small labelled images through DIVE and compares where every source pixel landed. The
// table-driven test turns a case into a set-up, blits, and renders the destination as text to
// match against a hand-written picture. A second test covers stretching combined with colour
// conversion, where labels would not survive, and computes the expected source pixel by formula
// instead. Both start from a destination filled with this value, which is how unwritten pixels and
// line padding are recognised.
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
      // Labelled pixels have red 0x80, so a red byte equal to the fill value means nothing was
      // drawn here. Coordinates must stay below 10 to keep each label at two digits.
      s += p[2] == UNTOUCHED ? std::string("..") : std::to_string(p[0]) + std::to_string(p[1]);
      s += x + 1 < dst.width ? " " : "";
    }
    s += "\n";
  }
  return s;
}

struct image_size {
  int w, h;
};
struct source_rect {
  ULONG x, y, w, h;  // from the first line in memory
};
struct position {
  LONG x, y;  // y up
};
struct picture_size {
  ULONG w, h;
};

// The cases use designated initializers, so fields must be named in this declaration order; those
// left out take the defaults here.
struct geometry_case {
  const char* name;
  image_size src;              // source image
  source_rect from;            // source rectangle
  ULONG invert = 0;            // fInvert
  image_size dst;              // destination image
  position at{};               // the picture's lower-left corner in the destination
  picture_size size;           // the picture's size
  // Right and top edges are exclusive: {0, 0, 2, 1} covers two pixels of the bottom row, which is
  // the last line of the expected text.
  std::vector<RECTL> visible;  // visible rectangles (y up)
  const char* expected;
};

// Expected labels follow centre sampling: shrinking 4 columns to 2 takes (2 * 0 + 1) * 4 / 4 = 1
// and (2 * 1 + 1) * 4 / 4 = 3, hence "11 31". Positions count upwards while the text runs
// downwards: a 3 x 3 picture at (-1, 1) loses its left column and top row and leaves the bottom
// line empty.
const geometry_case cases[] = {
    {.name = "identity",
     .src = {3, 2},
     .from = {0, 0, 3, 2},
     .dst = {3, 2},
     .size = {3, 2},
     .visible = {{0, 0, 3, 2}},
     .expected = "00 10 20\n"
                 "01 11 21\n"},
    {.name = "inverted",
     .src = {3, 3},
     .from = {0, 0, 3, 3},
     .invert = 1,
     .dst = {3, 3},
     .size = {3, 3},
     .visible = {{0, 0, 3, 3}},
     .expected = "02 12 22\n"
                 "01 11 21\n"
                 "00 10 20\n"},
    {.name = "stretched_up",
     .src = {2, 2},
     .from = {0, 0, 2, 2},
     .dst = {4, 4},
     .size = {4, 4},
     .visible = {{0, 0, 4, 4}},
     .expected = "00 00 10 10\n"
                 "00 00 10 10\n"
                 "01 01 11 11\n"
                 "01 01 11 11\n"},
    {.name = "shrunk_by_centre_samples",
     .src = {4, 4},
     .from = {0, 0, 4, 4},
     .dst = {2, 2},
     .size = {2, 2},
     .visible = {{0, 0, 2, 2}},
     .expected = "11 31\n"
                 "13 33\n"},
    {.name = "to_one_pixel_from_odd_size",
     .src = {5, 3},
     .from = {0, 0, 5, 3},
     .dst = {1, 1},
     .size = {1, 1},
     .visible = {{0, 0, 1, 1}},
     .expected = "21\n"},
    {.name = "odd_to_odd_both_ways",
     .src = {3, 5},
     .from = {0, 0, 3, 5},
     .invert = 1,
     .dst = {7, 2},
     .size = {7, 2},
     .visible = {{0, 0, 7, 2}},
     .expected = "03 03 13 13 13 23 23\n"
                 "01 01 11 11 11 21 21\n"},
    {.name = "source_rectangle",
     .src = {5, 4},
     .from = {1, 2, 3, 2},
     .dst = {3, 2},
     .size = {3, 2},
     .visible = {{0, 0, 3, 2}},
     .expected = "12 22 32\n"
                 "13 23 33\n"},
    {.name = "picture_placed_with_y_up",
     .src = {2, 2},
     .from = {0, 0, 2, 2},
     .dst = {5, 4},
     .at = {2, 1},
     .size = {2, 2},
     .visible = {{0, 0, 5, 4}},
     .expected = ".. .. .. .. ..\n"
                 ".. .. 00 10 ..\n"
                 ".. .. 01 11 ..\n"
                 ".. .. .. .. ..\n"},
    {.name = "no_rectangles",
     .src = {2, 2},
     .from = {0, 0, 2, 2},
     .dst = {2, 2},
     .size = {2, 2},
     .visible = {},
     .expected = ".. ..\n"
                 ".. ..\n"},
    {.name = "several_rectangles",
     .src = {4, 3},
     .from = {0, 0, 4, 3},
     .dst = {4, 3},
     .size = {4, 3},
     .visible = {{0, 0, 2, 1}, {3, 1, 4, 3}, {1, 2, 2, 3}},
     .expected = ".. 10 .. 30\n"
                 ".. .. .. 31\n"
                 "02 12 .. ..\n"},
    {.name = "rectangles_beyond_the_image_and_inverted",
     .src = {3, 3},
     .from = {0, 0, 3, 3},
     .dst = {3, 3},
     .size = {3, 3},
     .visible = {{-100, -100, 1, 100}, {3, 0, 9, 9}, {2, 2, 1, 1}},
     .expected = "00 .. ..\n"
                 "01 .. ..\n"
                 "02 .. ..\n"},
    {.name = "picture_partly_outside_the_image",
     .src = {3, 3},
     .from = {0, 0, 3, 3},
     .dst = {3, 3},
     .at = {-1, 1},
     .size = {3, 3},
     .visible = {{-50, -50, 50, 50}},
     .expected = "11 21 ..\n"
                 "12 22 ..\n"
                 ".. .. ..\n"},
    {.name = "empty_destination_size",
     .src = {2, 2},
     .from = {0, 0, 2, 2},
     .dst = {2, 2},
     .size = {0, 0},
     .visible = {{0, 0, 2, 2}},
     .expected = ".. ..\n"
                 ".. ..\n"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const geometry_case& c, std::ostream* os) { *os << c.name; }

class Geometry : public DiveTest, public ::testing::WithParamInterface<geometry_case> {};

TEST_P(Geometry, DrawsTheExpectedSourcePixels) {
  // A copy, because make_setup needs a non-const vector. The set-up keeps a pointer into
  // c.visible, so c must outlive the blit.
  geometry_case c = GetParam();
  test_image src = labelled_source(c.src.w, c.src.h);
  test_image dst = make_image(FOURCC_BGR4, c.dst.w, c.dst.h, 4, UNTOUCHED);
  // The source size given here is that of the source rectangle, not of the whole image; its offset
  // follows separately.
  SETUP_BLITTER s =
      make_setup(FOURCC_BGR4, FOURCC_BGR4, c.from.w, c.from.h, c.size.w, c.size.h, c.visible);
  s.ulSrcPosX = c.from.x;
  s.ulSrcPosY = c.from.y;
  s.fInvert = c.invert;
  s.lDstPosX = c.at.x;
  s.lDstPosY = c.at.y;
  blit(src, dst, s);
  EXPECT_EQ(picture(dst), c.expected);
  // The text shows only pixels, so the padding after each line is checked here for stray writes.
  for (int y = 0; y < dst.height; ++y)
    for (int k = dst.width * 4; k < dst.line; ++k) ASSERT_EQ(dst.row(y)[k], UNTOUCHED);
}

INSTANTIATE_TEST_SUITE_P(Cases, Geometry, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<geometry_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Stretching through a converting row loop (R565 to BGR3) samples the same pixels as the
// copying one: each destination pixel is the reference conversion of its mapped source.
TEST_F(DiveTest, StretchingWithConversionSamplesLikeTheMap) {
  // Covers enlarging, shrinking and collapsing to a single pixel, with sizes that mostly do not
  // divide evenly.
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
        // This is (x + 0.5) * sw / dw in integers, the source column under the destination pixel's
        // centre. For 5 to 11 columns, x = 5 gives 55 / 22 = 2 and the last, x = 10, gives 105 /
        // 22 = 4, so the result stays inside the source.
        int from_x = (2 * x + 1) * sw / (2 * dw);
        // The same mapping counted from the last row because of fInvert: for 3 to 7 rows, y = 0
        // reads row 2 and y = 6 reads row 0.
        int from_y = sh - 1 - (2 * y + 1) * sh / (2 * dh);
        ref_rgb want = ref_read(FOURCC_R565, src.row(from_y), from_x, nullptr);
        const uint8_t* p = dst.row(y) + 3 * x;
        // BGR3 stores blue first, so the bytes are taken in reverse. The extra parentheses keep
        // the macro from splitting its argument at the commas in the braces.
        ASSERT_EQ((ref_rgb{p[2], p[1], p[0]}), want)
            << sw << "x" << sh << " to " << dw << "x" << dh << " at " << x << "," << y;
      }
  }
}

}  // namespace
