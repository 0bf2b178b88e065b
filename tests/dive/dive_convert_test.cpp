// Colour conversion of every source/destination pair, against the per-pixel reference, at
// every processor level of the row kernels this machine has.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/screen.h"
#include "dive_fixture.h"
#include "kernel_levels.h"
#include "pixel_reference.h"

namespace {

std::string name_of(FOURCC f) {
  return f ? std::string(reinterpret_cast<const char*>(&f), 4) : std::string("SCRN");
}

struct conversion_case {
  FOURCC src;
  FOURCC dst;
  ULONG dither;
  kernel_level level = {"generic", 0};
};

std::vector<conversion_case> all_pairs() {
  const FOURCC sources[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3,
                            FOURCC_BGR4, FOURCC_LUT8, FOURCC_YUY2};
  const FOURCC destinations[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3, FOURCC_BGR4, FOURCC_LUT8};
  std::vector<conversion_case> cases;
  for (FOURCC s : sources)
    for (FOURCC d : destinations)
      for (ULONG dither : {0u, 1u})
        if (dither == 0 || d == FOURCC_LUT8) cases.push_back({s, d, dither});
  return cases;
}

std::vector<conversion_case> all_pairs_at_every_level() {
  std::vector<conversion_case> cases;
  for (const kernel_level& level : kernel_levels())
    for (conversion_case c : all_pairs()) {
      c.level = level;
      cases.push_back(c);
    }
  return cases;
}

void PrintTo(const conversion_case& c, std::ostream* os) {
  *os << name_of(c.src) << " to " << name_of(c.dst) << " dither " << c.dither << " at "
      << c.level.name;
}

class PatternBlit : public DiveTest {
 protected:
  // Blits a pattern image of sw x sh pixels into a dw x dh image filled with 0xEE, both with
  // padded lines; src and dst hold the two afterwards.
  void blit_pattern(const conversion_case& c, int sw, int sh, int dw, int dh) {
    src = make_image(c.src, sw, sh, 5, 0);
    src.bytes = ref_pattern(src.bytes.size(), c.src ^ c.dst);
    dst = make_image(c.dst, dw, dh, 3, 0xEE);
    std::vector<RECTL> rects = {{0, 0, dw, dh}};
    SETUP_BLITTER setup =
        make_setup(c.src, c.dst, ULONG(sw), ULONG(sh), ULONG(dw), ULONG(dh), rects);
    setup.ulDitherType = c.dither;
    blit(src, dst, setup);
  }

  test_image src, dst;
};

class Conversion : public PatternBlit, public ::testing::WithParamInterface<conversion_case> {};

// A 71 x 3 image (wide enough for the vector steps of every level; odd: the last YUY2 pixel
// pair is half used) with padded lines, converted 1:1; lines are padded in the destination
// too and the padding must stay.
TEST_P(Conversion, EveryPixelMatchesTheReference) {
  const conversion_case c = GetParam();
  level_scope level(c.level.mask);
  const int w = 71, h = 3;
  blit_pattern(c, w, h, w, h);

  const uint32_t* palette = screen_get()->palette;  // the instance's palette at DiveOpen
  const int pb = ref_pixel_bytes(c.dst);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::vector<uint8_t> expected;
      if (c.src == c.dst) {
        expected.assign(src.row(y) + x * pb, src.row(y) + (x + 1) * pb);
      } else {
        expected =
            ref_write(c.dst, ref_read(c.src, src.row(y), x, palette), x, y, palette, c.dither == 1);
      }
      std::vector<uint8_t> got(dst.row(y) + x * pb, dst.row(y) + (x + 1) * pb);
      ASSERT_EQ(got, expected) << "pixel " << x << "," << y;
    }
    for (int k = w * pb; k < dst.line; ++k)
      ASSERT_EQ(dst.row(y)[k], 0xEE) << "padding of line " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(All, Conversion, ::testing::ValuesIn(all_pairs_at_every_level()),
                         [](const ::testing::TestParamInfo<conversion_case>& param_info) {
                           return name_of(param_info.param.src) + "_to_" +
                                  name_of(param_info.param.dst) +
                                  (param_info.param.dither ? "_dithered" : "") + "_" +
                                  param_info.param.level.name;
                         });

class LevelsAgree : public PatternBlit {
 protected:
  // The destination bytes of a stretch (mapped kernels).
  std::vector<uint8_t> stretch(const conversion_case& c, unsigned mask) {
    level_scope level(mask);
    blit_pattern(c, 53, 3, 117, 5);
    return dst.bytes;
  }
};

// Stretched blits take the mapped kernels, which the reference test above does not reach:
// each level gives the generic level's bytes, padding included.
TEST_F(LevelsAgree, StretchedBlitsGiveTheGenericBytesAtEveryLevel) {
  for (const conversion_case& c : all_pairs()) {
    const std::vector<uint8_t> generic = stretch(c, 0);
    for (const kernel_level& l : kernel_levels()) {
      if (l.mask == 0) continue;
      SCOPED_TRACE(::testing::Message() << name_of(c.src) << " to " << name_of(c.dst) << " dither "
                                        << c.dither << " at " << l.name);
      EXPECT_EQ(stretch(c, l.mask), generic);
    }
  }
}

class KnownValues : public DiveTest {
 protected:
  // Converts one pixel given as bytes and returns the destination's bytes.
  std::vector<uint8_t> convert(FOURCC from, std::vector<uint8_t> pixel, FOURCC to) {
    int w = from == FOURCC_YUY2 ? 2 : 1;
    test_image src = make_image(from, w, 1, 0, 0);
    std::memcpy(src.bytes.data(), pixel.data(), pixel.size());
    test_image dst = make_image(to, w, 1, 0, 0);
    std::vector<RECTL> rects = {{0, 0, w, 1}};
    blit(src, dst, make_setup(from, to, w, 1, w, 1, rects));
    dst.bytes.resize(size_t(ref_pixel_bytes(to)));
    return dst.bytes;
  }
};

TEST_F(KnownValues, PrimariesAndRounding) {
  using bytes = std::vector<uint8_t>;
  EXPECT_EQ(convert(FOURCC_R565, {0x00, 0xF8}, FOURCC_BGR3), (bytes{0, 0, 255}));
  EXPECT_EQ(convert(FOURCC_R565, {0xE0, 0x07}, FOURCC_BGR3), (bytes{0, 255, 0}));
  EXPECT_EQ(convert(FOURCC_R565, {0x1F, 0x00}, FOURCC_BGR4), (bytes{255, 0, 0, 0}));
  EXPECT_EQ(convert(FOURCC_R555, {0xFF, 0x7F}, FOURCC_BGR4), (bytes{255, 255, 255, 0}));
  // Narrowing truncates: blue 8 -> 1, green 4 -> 1, red 0x17 -> 2.
  EXPECT_EQ(convert(FOURCC_BGR3, {0x08, 0x04, 0x17}, FOURCC_R565), (bytes{0x21, 0x10}));
  // 6-bit green 0x3F widens to 255 and narrows to 5 bits as 31.
  EXPECT_EQ(convert(FOURCC_R565, {0xE0, 0x07}, FOURCC_R555), (bytes{0xE0, 0x03}));
  // YUY2: white, black and the BT.601 red (Y 81, U 90, V 240).
  EXPECT_EQ(convert(FOURCC_YUY2, {235, 128, 235, 128}, FOURCC_BGR3), (bytes{255, 255, 255}));
  EXPECT_EQ(convert(FOURCC_YUY2, {16, 128, 16, 128}, FOURCC_BGR3), (bytes{0, 0, 0}));
  EXPECT_EQ(convert(FOURCC_YUY2, {81, 90, 81, 240}, FOURCC_BGR3), (bytes{0, 0, 255}));
}

// The fixed-point YUY2 conversion stays within 1 of the real-valued BT.601 limited-range
// formula over a grid of Y, U and V.
TEST_F(KnownValues, Yuy2FollowsBt601LimitedRange) {
  const int w = 2 * 16 * 16;  // one pixel pair per (U, V), for each of 8 Y values
  for (int yv = 16; yv <= 235; yv += 31) {
    test_image src = make_image(FOURCC_YUY2, w, 1, 0, 0);
    for (int k = 0; k < 256; ++k) {
      uint8_t* p = src.bytes.data() + 4 * k;
      p[0] = p[2] = uint8_t(yv);
      p[1] = uint8_t(16 + (k % 16) * 15);
      p[3] = uint8_t(16 + (k / 16) * 15);
    }
    test_image dst = make_image(FOURCC_BGR3, w, 1, 0, 0);
    std::vector<RECTL> rects = {{0, 0, w, 1}};
    blit(src, dst, make_setup(FOURCC_YUY2, FOURCC_BGR3, w, 1, w, 1, rects));
    for (int k = 0; k < 256; ++k) {
      const uint8_t* p = src.bytes.data() + 4 * k;
      double y = 1.164 * (p[0] - 16), u = p[1] - 128, v = p[3] - 128;
      double r = y + 1.596 * v, g = y - 0.391 * u - 0.813 * v, b = y + 2.018 * u;
      auto near = [](double want, int got) {
        return std::abs(std::clamp(want, 0.0, 255.0) - got) <= 1.0;
      };
      const uint8_t* q = dst.bytes.data() + 6 * k;
      EXPECT_TRUE(near(b, q[0]) && near(g, q[1]) && near(r, q[2]))
          << "Y " << int(p[0]) << " U " << int(p[1]) << " V " << int(p[3]) << " gave " << int(q[2])
          << "," << int(q[1]) << "," << int(q[0]);
    }
  }
}

}  // namespace
