// Blits to a 16-bit virtual screen: placement in PM coordinates, clipping at the screen's
// edges, change marks and trace lines, blitting switched off, the player's two-blit
// frame sequence, and blits from DIVE's own memory drawn after their call has returned.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/threads.h"

#include "dive_fixture.h"
#include "pixel_reference.h"
#include "screen_setup.h"

namespace {

const bool screen_prepared = prepare_screen(64, 48, nullptr);
constexpr uint8_t SENTINEL = 0xA5;

struct mark {
  int32_t x, y, w, h;
};
std::vector<mark> marks;
void record_mark(int32_t x, int32_t y, int32_t w, int32_t h) { marks.push_back({x, y, w, h}); }

class screen_blit : public dive_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_prepared);
    dive_test::SetUp();
    vs = screen_get();
    ASSERT_EQ(vs->depth, 16);
    std::memset(vs->pixels, SENTINEL, size_t(vs->stride) * size_t(vs->height));
    marks.clear();
    screen_set_change_listener(record_mark);
    clear_trace();
  }
  void TearDown() override {
    screen_set_change_listener(nullptr);
    dive_test::TearDown();
  }
  const uint8_t* at(int x, int y) { return vs->pixels + y * vs->stride + 2 * x; }
  bool untouched(int x, int y) { return at(x, y)[0] == SENTINEL && at(x, y)[1] == SENTINEL; }
  virtual_screen* vs = nullptr;
};

// Source pixel (x, y) of an 8 x 6 R565 picture: red x, green y, blue 31.
uint16_t label(int x, int y) { return uint16_t(x << 11 | y << 5 | 31); }

struct position_case {
  LONG x, y;  // lower-left corner of the window on the screen, y up
};
void PrintTo(const position_case& c, std::ostream* os) { *os << c.x << "," << c.y; }

class screen_positions : public screen_blit, public ::testing::WithParamInterface<position_case> {};

TEST_P(screen_positions, only_the_part_on_the_screen_is_written) {
  const position_case c = GetParam();
  const int pw = 8, ph = 6;
  test_image src = make_image(FOURCC_R565, pw, ph, 0, 0);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      uint16_t v = label(x, y);
      std::memcpy(src.row(y) + 2 * x, &v, 2);
    }
  ULONG b = wrap(src);
  std::vector<RECTL> rects = {{0, 0, pw, ph}};
  SETUP_BLITTER s = make_setup(FOURCC_R565, FOURCC_SCRN, pw, ph, pw, ph, rects);
  s.lScreenPosX = c.x;
  s.lScreenPosY = c.y;
  ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
  ASSERT_EQ(DiveBlitImage(dive, b, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  DiveFreeImageBuffer(dive, b);

  const int64_t left = c.x, top = 48 - (int64_t(c.y) + ph);
  int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + pw, 64);
  int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + ph, 48);
  bool visible = x0 < x1 && y0 < y1;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      if (x >= x0 && x < x1 && y >= y0 && y < y1) {
        uint16_t v;
        std::memcpy(&v, at(x, y), 2);
        ASSERT_EQ(v, label(int(x - left), int(y - top))) << x << "," << y;
      } else {
        ASSERT_TRUE(untouched(x, y)) << x << "," << y;
      }
    }
  if (visible) {
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x, x0);
    EXPECT_EQ(marks[0].y, y0);
    EXPECT_EQ(marks[0].w, x1 - x0);
    EXPECT_EQ(marks[0].h, y1 - y0);
    EXPECT_EQ(read_trace(), "frame shown x=" + std::to_string(c.x) + " y=" + std::to_string(c.y) +
                                " cx=8 cy=6\n");
  } else {
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(read_trace(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, screen_positions,
    ::testing::Values(position_case{10, 20}, position_case{-3, -2}, position_case{60, 45},
                      position_case{-7, 0}, position_case{0, 47}, position_case{64, 0},
                      position_case{0, 48}, position_case{-8, 10}, position_case{10, -6},
                      position_case{-1000000, 5}, position_case{INT32_MAX, INT32_MAX},
                      position_case{INT32_MIN, INT32_MIN}),
    [](const ::testing::TestParamInfo<position_case>& param_info) {
      auto part = [](LONG v) {
        return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -int64_t(v) : v);
      };
      return "at_" + part(param_info.param.x) + "_" + part(param_info.param.y);
    });

TEST_F(screen_blit, switched_off_blitter_refuses_until_set_up_again) {
  test_image src = make_image(FOURCC_R565, 4, 4, 0, 0x11);
  ULONG b = wrap(src);
  std::vector<RECTL> rects = {{0, 0, 4, 4}};
  SETUP_BLITTER s = make_setup(FOURCC_R565, FOURCC_SCRN, 4, 4, 4, 4, rects);
  ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
  ASSERT_EQ(DiveSetupBlitter(dive, nullptr), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(dive, b, DIVE_BUFFER_SCREEN), DIVE_ERR_BLITTER_NOT_SETUP);
  EXPECT_TRUE(untouched(0, 47));
  EXPECT_TRUE(marks.empty());
  ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(dive, b, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  EXPECT_EQ(at(0, 47)[0], 0x11);
  DiveFreeImageBuffer(dive, b);
}

// The player's frame output: a bottom-up frame with padded lines is turned the right way up
// into an image of the screen's format, which is then stretched to the client size at the
// client's screen position, inside its visible rectangles.
struct frame_case {
  const char* name;
  FOURCC format;
};
void PrintTo(const frame_case& c, std::ostream* os) { *os << c.name; }

class player_frame : public screen_blit, public ::testing::WithParamInterface<frame_case> {};

TEST_P(player_frame, shows_the_frame_upright_at_the_client_position) {
  const FOURCC format = GetParam().format;
  const int bits = format == FOURCC_BGR3 ? 24 : 16;
  const int width = 5, height = 3;  // odd width: padded lines
  const int line = ((bits / 8) * width + 3) / 4 * 4;
  ASSERT_GT(line, (bits / 8) * width);
  // Colours exact in 5-6-5, so that the 16-bit screen shows them unchanged. Picture row 0 is
  // the top; the frame stores the bottom row first.
  auto colour = [](int x, int y) {
    return ref_rgb{ref_widen5(x * 6 + 1), ref_widen6(y * 20 + 3), ref_widen5(31 - x)};
  };
  std::vector<uint8_t> frame(size_t(line) * height, 0x5C);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::vector<uint8_t> px = ref_write(format, colour(x, y), x, y, nullptr, false);
      std::memcpy(frame.data() + size_t(height - 1 - y) * line + px.size() * x, px.data(),
                  px.size());
    }

  // The window procedure's geometry: client 10 x 6 at (7, 9), visible: the bottom half and
  // the left 4 columns of the top half (client coordinates, y up).
  RECTL image_rect = {0, 0, width, height};
  RECTL visible_rects[2] = {{0, 0, 10, 3}, {0, 3, 4, 6}};
  const LONG client_x = 7, client_y = 9, client_cx = 10, client_cy = 6;

  SETUP_BLITTER setup{};
  setup.ulStructLen = sizeof setup;
  setup.fInvert = 1;
  setup.fccSrcColorFormat = format;
  setup.ulSrcWidth = width;
  setup.ulSrcHeight = height;
  setup.ulSrcPosX = 0;
  setup.ulSrcPosY = 0;
  setup.ulDitherType = 1;
  setup.fccDstColorFormat = FOURCC_SCRN;
  setup.ulDstWidth = width;
  setup.ulDstHeight = height;
  setup.ulNumDstRects = 1;
  setup.pVisDstRects = &image_rect;
  ASSERT_EQ(DiveSetupBlitter(dive, &setup), DIVE_SUCCESS);
  ULONG frame_image = 0, screen_image = 0;
  ASSERT_EQ(
      DiveAllocImageBuffer(dive, &frame_image, format, width, height, ULONG(line), frame.data()),
      DIVE_SUCCESS);
  ASSERT_EQ(DiveAllocImageBuffer(dive, &screen_image, FOURCC_SCRN, ULONG(image_rect.xRight),
                                 ULONG(image_rect.yTop), 0, nullptr),
            DIVE_SUCCESS);
  BYTE* address = nullptr;
  ULONG scan_bytes = 0, scan_lines = 0;
  ASSERT_EQ(DiveBeginImageBufferAccess(dive, screen_image, &address, &scan_bytes, &scan_lines),
            DIVE_SUCCESS);
  EXPECT_NE(address, nullptr);
  EXPECT_GE(scan_bytes, ULONG(2 * width));
  EXPECT_EQ(scan_lines, ULONG(height));
  ASSERT_EQ(DiveBlitImage(dive, frame_image, screen_image), DIVE_SUCCESS);
  ASSERT_EQ(DiveEndImageBufferAccess(dive, screen_image), DIVE_SUCCESS);
  setup.fInvert = 0;
  setup.fccSrcColorFormat = FOURCC_SCRN;
  setup.ulDstWidth = ULONG(client_cx);
  setup.ulDstHeight = ULONG(client_cy);
  setup.lScreenPosX = client_x;
  setup.lScreenPosY = client_y;
  setup.ulNumDstRects = 2;
  setup.pVisDstRects = visible_rects;
  ASSERT_EQ(DiveSetupBlitter(dive, &setup), DIVE_SUCCESS);
  ASSERT_EQ(DiveBlitImage(dive, screen_image, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  EXPECT_EQ(DiveFreeImageBuffer(dive, frame_image), DIVE_SUCCESS);
  EXPECT_EQ(DiveFreeImageBuffer(dive, screen_image), DIVE_SUCCESS);
  settle_screen();

  const int top = 48 - (client_y + client_cy);  // screen row of the client's top line
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      int cx = x - client_x, cy = y - top;  // client pixel, counted from the top
      bool inside = cx >= 0 && cx < client_cx && cy >= 0 && cy < client_cy;
      bool shown = inside && (cy >= 3 || cx < 4);
      if (!shown) {
        ASSERT_TRUE(untouched(x, y)) << x << "," << y;
        continue;
      }
      ref_rgb want = colour(cx / 2, cy / 2);  // 5 x 3 stretched to 10 x 6
      uint32_t got = screen_pixel_rgb(vs, at(x, y));
      ASSERT_EQ((ref_rgb{int(got >> 16), int(got >> 8 & 255), int(got & 255)}), want)
          << "client pixel " << cx << "," << cy;
    }
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].x, client_x);
  EXPECT_EQ(marks[0].y, top);
  EXPECT_EQ(marks[0].w, client_cx);
  EXPECT_EQ(marks[0].h, client_cy);
  EXPECT_EQ(read_trace(), "frame shown x=7 y=9 cx=10 cy=6\n");
}

INSTANTIATE_TEST_SUITE_P(formats, player_frame,
                         ::testing::Values(frame_case{"R565", FOURCC_R565},
                                           frame_case{"BGR3", FOURCC_BGR3}),
                         [](const ::testing::TestParamInfo<frame_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Before the first visible-region notification the screen set-up is all zeros apart from
// the image set-up's fields: a 0 x 0 destination with no rectangles draws nothing and is
// not an error.
TEST_F(screen_blit, unconfigured_screen_setup_draws_nothing) {
  test_image src = make_image(FOURCC_R565, 4, 4, 0, 0x11);
  ULONG b = wrap(src);
  std::vector<RECTL> none;
  SETUP_BLITTER s = make_setup(FOURCC_SCRN, FOURCC_SCRN, 4, 4, 0, 0, none);
  ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(dive, b, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_TRUE(untouched(x, y));
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(read_trace(), "");
  DiveFreeImageBuffer(dive, b);
}

// A change listener that holds the thread drawing a blit to the screen until the test lets
// it go, so that a blit from DIVE's own memory stays in flight for as long as the test needs.
std::mutex gate_lock;
std::condition_variable gate_changed;
bool gate_open = true;
std::atomic<int> gated_marks{0};
void gated_mark(int32_t, int32_t, int32_t, int32_t) {
  std::unique_lock<std::mutex> l(gate_lock);
  ++gated_marks;
  gate_changed.notify_all();
  // Bounded, so that a blit drawn on the caller's own thread fails the test, not hangs it.
  gate_changed.wait_for(l, std::chrono::seconds(60), [] { return gate_open; });
}
void set_gate(bool open) {
  std::lock_guard<std::mutex> guard(gate_lock);
  gate_open = open;
  gate_changed.notify_all();
}
void wait_for_marks(int n) {
  std::unique_lock<std::mutex> l(gate_lock);
  gate_changed.wait(l, [&] { return gated_marks >= n; });
}
std::atomic<int> all_ended_calls{0};
void count_all_ended() { ++all_ended_calls; }

// Fills a 4 x 4 screen-format image of DIVE's memory with one colour, through an access.
void fill_image(HDIVE dive, ULONG image, uint16_t colour, BYTE** address) {
  ULONG line = 0, lines = 0;
  ASSERT_EQ(DiveBeginImageBufferAccess(dive, image, address, &line, &lines), DIVE_SUCCESS);
  for (ULONG y = 0; y < lines; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(*address + y * line + 2 * x, &colour, 2);
  ASSERT_EQ(DiveEndImageBufferAccess(dive, image), DIVE_SUCCESS);
}

// While the first blit is still being drawn, the caller frees its image and makes the next
// frame's: the calls return at once, the freed memory is not handed out again before the
// blit is done, the second blit waits for the first, and a thread's end counts only once
// the blit it asked for has been drawn.
TEST_F(screen_blit, blit_in_flight_keeps_its_memory_and_its_place) {
  screen_set_change_listener(gated_mark);
  gated_marks = 0;
  all_ended_calls = 0;
  threads_set_all_ended_listener(count_all_ended);
  std::vector<RECTL> rects = {{0, 0, 4, 4}};
  SETUP_BLITTER s = make_setup(FOURCC_SCRN, FOURCC_SCRN, 4, 4, 4, 4, rects);
  ASSERT_EQ(DiveSetupBlitter(dive, &s), DIVE_SUCCESS);

  set_gate(false);
  ULONG first = 0, second = 0;
  BYTE *first_memory = nullptr, *second_memory = nullptr;
  threads_started();  // the test thread plays a DosCreateThread thread
  ASSERT_EQ(DiveAllocImageBuffer(dive, &first, FOURCC_SCRN, 4, 4, 0, nullptr), DIVE_SUCCESS);
  fill_image(dive, first, 0x1111, &first_memory);
  ASSERT_EQ(DiveBlitImage(dive, first, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  threads_ended();
  wait_for_marks(1);  // drawn, and held before it is done
  EXPECT_EQ(all_ended_calls.load(), 0) << "the thread's blit was still in flight";

  EXPECT_EQ(DiveFreeImageBuffer(dive, first), DIVE_SUCCESS);
  ASSERT_EQ(DiveAllocImageBuffer(dive, &second, FOURCC_SCRN, 4, 4, 0, nullptr), DIVE_SUCCESS);
  fill_image(dive, second, 0x2222, &second_memory);
  EXPECT_NE(second_memory, first_memory) << "memory still being read was handed out again";
  std::thread next(
      [&] { EXPECT_EQ(DiveBlitImage(dive, second, DIVE_BUFFER_SCREEN), DIVE_SUCCESS); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gated_marks.load(), 1) << "the second blit did not wait for the first";

  set_gate(true);
  next.join();
  EXPECT_EQ(DiveFreeImageBuffer(dive, second), DIVE_SUCCESS);
  settle_screen();
  EXPECT_EQ(gated_marks.load(), 2);
  EXPECT_EQ(all_ended_calls.load(), 1);
  uint16_t v;
  std::memcpy(&v, at(0, 44), 2);
  EXPECT_EQ(v, 0x2222);
  EXPECT_EQ(read_trace(), "frame shown x=0 y=0 cx=4 cy=4\nframe shown x=0 y=0 cx=4 cy=4\n");
  threads_set_all_ended_listener(nullptr);
}

TEST_F(screen_blit, off_screen_instance_cannot_reach_the_screen) {
  HDIVE off = 0;
  ASSERT_EQ(DiveOpen(&off, TRUE, nullptr), DIVE_SUCCESS);
  test_image src = make_image(FOURCC_R565, 2, 2, 0, 0x11);
  ULONG b = 0;
  ASSERT_EQ(DiveAllocImageBuffer(off, &b, FOURCC_R565, 2, 2, 4, src.bytes.data()), DIVE_SUCCESS);
  std::vector<RECTL> rects = {{0, 0, 2, 2}};
  SETUP_BLITTER s = make_setup(FOURCC_R565, FOURCC_SCRN, 2, 2, 2, 2, rects);
  ASSERT_EQ(DiveSetupBlitter(off, &s), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(off, b, DIVE_BUFFER_SCREEN), DIVE_ERR_NO_SCREEN);
  EXPECT_TRUE(untouched(0, 47));
  EXPECT_EQ(DiveClose(off), DIVE_SUCCESS);
}

}  // namespace
