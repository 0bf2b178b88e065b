// The DIVE calls' contracts: capabilities, instances, image buffers and their access,
// set-up validation, and two threads on one instance.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "common/screen.h"
#include "dive_fixture.h"

namespace {

// The first operand makes each assertion pass on the other pointer size, so a build tests only its
// own layout. The pointer is the last member: 64 + 8 = 72 bytes with 64-bit pointers and 64 + 4 =
// 68 with 32-bit ones.
static_assert(sizeof(void*) != 8 ||
              (sizeof(SETUP_BLITTER) == 72 && offsetof(SETUP_BLITTER, pVisDstRects) == 64));
static_assert(sizeof(void*) != 4 || sizeof(SETUP_BLITTER) == 68);
static_assert(sizeof(void*) != 8 ||
              (sizeof(DIVE_CAPS) == 64 && offsetof(DIVE_CAPS, pFormatData) == 56));
static_assert(sizeof(void*) != 4 || sizeof(DIVE_CAPS) == 56);

TEST(DiveCaps, DescribeTheScreenAndListTheFormats) {
  const virtual_screen* s = screen_get();
  // The list has room for 30 formats and starts as zeros, so the entry after the last one written
  // can be checked for being untouched.
  struct {
    DIVE_CAPS caps;
    FOURCC formats[30];
  } query{};
  query.caps.ulStructLen = sizeof(DIVE_CAPS);
  query.caps.ulFormatLength = sizeof query.formats;
  query.caps.pFormatData = query.formats;
  ASSERT_EQ(DiveQueryCaps(&query.caps, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  EXPECT_EQ(query.caps.ulDepth, ULONG(s->depth));
  EXPECT_EQ(query.caps.fccColorEncoding, s->fourcc);
  EXPECT_EQ(query.caps.ulHorizontalResolution, ULONG(s->width));
  EXPECT_EQ(query.caps.ulVerticalResolution, ULONG(s->height));
  EXPECT_EQ(query.caps.ulScanLineBytes, ULONG(s->stride));
  ASSERT_EQ(query.caps.ulInputFormats, 6u);
  ASSERT_EQ(query.caps.ulOutputFormats, 5u);
  // The six input formats come first and the five output formats follow without a gap, 11 in all.
  // YUY2 is in the first group only: it can be a source but not a destination, which the set-up
  // test below relies on too.
  const FOURCC expected[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3, FOURCC_BGR4,
                             FOURCC_LUT8, FOURCC_YUY2, FOURCC_R565, FOURCC_R555,
                             FOURCC_BGR3, FOURCC_BGR4, FOURCC_LUT8};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(query.formats[i], expected[i]) << i;
  EXPECT_EQ(query.formats[11], 0u);
}

TEST(DiveCaps, AShortFormatBufferGetsWholeFourccsOnly) {
  FOURCC formats[3] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
  DIVE_CAPS caps{};
  caps.ulStructLen = sizeof caps;
  // 7 / 4 leaves room for one whole code. The call still succeeds, and the second element must
  // keep its fill pattern, since a partial code would be of no use to the caller.
  caps.ulFormatLength = 7;  // one FOURCC and three bytes
  caps.pFormatData = formats;
  ASSERT_EQ(DiveQueryCaps(&caps, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);
  EXPECT_EQ(formats[0], FOURCC_R565);
  EXPECT_EQ(formats[1], 0xAAAAAAAAu);
}

TEST(DiveCaps, RefuseAShortRecordAndOtherPlanes) {
  DIVE_CAPS caps{};
  // One byte less than the record is already refused. The length is the caller's statement of how
  // much memory may be written.
  caps.ulStructLen = sizeof caps - 1;
  EXPECT_EQ(DiveQueryCaps(&caps, DIVE_BUFFER_SCREEN), DIVE_ERR_INSUFFICIENT_LENGTH);
  caps.ulStructLen = sizeof caps;
  EXPECT_EQ(DiveQueryCaps(&caps, 1), DIVE_ERR_INVALID_BUFFER_NUMBER);
  EXPECT_EQ(DiveQueryCaps(nullptr, DIVE_BUFFER_SCREEN), DIVE_ERR_INVALID_ARGUMENT);
}

TEST(DiveInstance, ClosedAndUnknownInstancesAreRefusedEverywhere) {
  HDIVE h = 0;
  // A non-null start value shows that DiveOpen itself stores the null pointer.
  void* frame_buffer = reinterpret_cast<void*>(1);
  ASSERT_EQ(DiveOpen(&h, FALSE, &frame_buffer), DIVE_SUCCESS);
  EXPECT_EQ(frame_buffer, nullptr);
  ULONG b = 0;
  // The buffer is deliberately still allocated when the instance is closed, so the loop below also
  // tries a buffer number that was valid until then.
  ASSERT_EQ(DiveAllocImageBuffer(h, &b, FOURCC_R565, 4, 4, 0, nullptr), DIVE_SUCCESS);
  ASSERT_EQ(DiveClose(h), DIVE_SUCCESS);
  SETUP_BLITTER s{};
  s.ulStructLen = sizeof s;
  BYTE* p = nullptr;
  // The three handles are one that was open, zero, and a value never handed out. Each call must
  // report the instance rather than the buffer or record passed with it.
  for (HDIVE bad : {h, HDIVE(0), HDIVE(0xDEADBEEF)}) {
    EXPECT_EQ(DiveClose(bad), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveSetupBlitter(bad, &s), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveAllocImageBuffer(bad, &b, FOURCC_R565, 4, 4, 0, nullptr),
              DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveBeginImageBufferAccess(bad, b, &p, nullptr, nullptr), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveEndImageBufferAccess(bad, b), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveBlitImage(bad, b, DIVE_BUFFER_SCREEN), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveFreeImageBuffer(bad, b), DIVE_ERR_INVALID_INSTANCE);
    EXPECT_EQ(DiveSetDestinationPalette(bad, 0, 0, nullptr), DIVE_ERR_INVALID_INSTANCE);
  }
  EXPECT_EQ(DiveOpen(nullptr, FALSE, nullptr), DIVE_ERR_INVALID_ARGUMENT);
}

TEST(DiveInstance, HandlesAreNotReused) {
  HDIVE a = 0, b = 0;
  ASSERT_EQ(DiveOpen(&a, FALSE, nullptr), DIVE_SUCCESS);
  ASSERT_EQ(DiveClose(a), DIVE_SUCCESS);
  ASSERT_EQ(DiveOpen(&b, FALSE, nullptr), DIVE_SUCCESS);
  // Were the number given out again, a caller still holding the old handle would act on somebody
  // else's instance. The close of a must therefore fail while b is open.
  EXPECT_NE(a, b);
  EXPECT_EQ(DiveClose(a), DIVE_ERR_INVALID_INSTANCE);
  EXPECT_EQ(DiveClose(b), DIVE_SUCCESS);
}

using DiveBuffers = DiveTest;

TEST_F(DiveBuffers, CallerMemoryIsUsedInPlace) {
  // Three BGR3 pixels take 9 bytes, and a line size of 12 leaves 3 unused at the end of each. The
  // vector owns the memory throughout: freeing the buffer only gives up its number, which is why
  // the second free is refused.
  std::vector<uint8_t> memory(12 * 3);
  ULONG b = 0;
  ASSERT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_BGR3, 3, 3, 12, memory.data()), DIVE_SUCCESS);
  EXPECT_NE(b, DIVE_BUFFER_SCREEN);
  BYTE* p = nullptr;
  ULONG line = 0, lines = 0;
  ASSERT_EQ(DiveBeginImageBufferAccess(dive, b, &p, &line, &lines), DIVE_SUCCESS);
  EXPECT_EQ(p, memory.data());
  EXPECT_EQ(line, 12u);
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(DiveEndImageBufferAccess(dive, b), DIVE_SUCCESS);
  EXPECT_EQ(DiveFreeImageBuffer(dive, b), DIVE_SUCCESS);
  EXPECT_EQ(DiveFreeImageBuffer(dive, b), DIVE_ERR_INVALID_BUFFER_NUMBER);
}

TEST_F(DiveBuffers, DiveChoosesTheLineSizeAndRecyclesTheMemory) {
  // The line size is the pixel bytes rounded up to a multiple of 4. Five BGR3 pixels are 15 bytes
  // and become 16, five R565 pixels are 10 and become 12, five LUT8 pixels become 8, and three
  // BGR4 pixels are 12 already.
  struct {
    FOURCC f;
    ULONG w, line;
  } cases[] = {{FOURCC_BGR3, 5, 16}, {FOURCC_R565, 5, 12}, {FOURCC_BGR4, 3, 12},
               {FOURCC_LUT8, 5, 8},  {FOURCC_YUY2, 5, 12}, {FOURCC_R555, 4, 8}};
  for (auto c : cases) {
    ULONG b = 0, line = 0, lines = 0;
    BYTE* first = nullptr;
    BYTE* again = nullptr;
    ASSERT_EQ(DiveAllocImageBuffer(dive, &b, c.f, c.w, 7, 0, nullptr), DIVE_SUCCESS);
    ASSERT_EQ(DiveBeginImageBufferAccess(dive, b, &first, &line, &lines), DIVE_SUCCESS);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(lines, 7u);
    std::memset(first, 0x3C, size_t(line) * lines);  // the whole image is writable
    // The buffer is freed with its access still open, and this must succeed: a free does not
    // require DiveEndImageBufferAccess first.
    ASSERT_EQ(DiveFreeImageBuffer(dive, b), DIVE_SUCCESS);
    // The same size again: the block comes back from the instance's cache.
    ASSERT_EQ(DiveAllocImageBuffer(dive, &b, c.f, c.w, 7, 0, nullptr), DIVE_SUCCESS);
    ASSERT_EQ(DiveBeginImageBufferAccess(dive, b, &again, nullptr, nullptr), DIVE_SUCCESS);
    // Equal addresses show the reuse. It depends on asking for the same format and size, as
    // nothing else is allocated in between.
    EXPECT_EQ(again, first);
    ASSERT_EQ(DiveFreeImageBuffer(dive, b), DIVE_SUCCESS);
  }
}

TEST_F(DiveBuffers, BadAllocationsAreRefused) {
  ULONG b = 0;
  uint8_t memory[64];
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, 0x12345678, 4, 4, 0, nullptr), DIVE_ERR_INVALID_FORMAT);
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_R565, 0, 4, 0, nullptr), DIVE_ERR_INVALID_SIZE);
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_R565, 4, 0, 0, nullptr), DIVE_ERR_INVALID_SIZE);
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_R565, DIVE_MAX_DIMENSION + 1, 1, 0, nullptr),
            DIVE_ERR_INVALID_SIZE);
  // Four R565 pixels need 4 x 2 = 8 bytes, so a line of 7 is too short.
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_R565, 4, 4, 7, memory),
            DIVE_ERR_INVALID_LINESIZE);
  // YUY2 stores pixels in pairs of 4 bytes, so three pixels occupy two pairs, or 8 bytes, and a
  // line of 6 can't hold them.
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_YUY2, 3, 1, 6, memory),
            DIVE_ERR_INVALID_LINESIZE);
  // Each dimension is at its limit and so passes the size check. It is the memory for both
  // together that is refused, hence a different code from the cases above.
  EXPECT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_BGR4, DIVE_MAX_DIMENSION, DIVE_MAX_DIMENSION, 0,
                                 nullptr),
            DIVE_ERR_ALLOCATION_ERROR);
  EXPECT_EQ(DiveAllocImageBuffer(dive, nullptr, FOURCC_R565, 4, 4, 0, nullptr),
            DIVE_ERR_INVALID_ARGUMENT);
}

TEST_F(DiveBuffers, AccessIsBegunAndEndedOnce) {
  ULONG b = 0;
  ASSERT_EQ(DiveAllocImageBuffer(dive, &b, FOURCC_R565, 4, 4, 0, nullptr), DIVE_SUCCESS);
  EXPECT_EQ(DiveEndImageBufferAccess(dive, b), DIVE_ERR_BUFFER_NOT_ACCESSED);
  // All three output pointers may be null: the access begins all the same, as the refusal of the
  // second call shows.
  EXPECT_EQ(DiveBeginImageBufferAccess(dive, b, nullptr, nullptr, nullptr), DIVE_SUCCESS);
  EXPECT_EQ(DiveBeginImageBufferAccess(dive, b, nullptr, nullptr, nullptr),
            DIVE_ERR_BUFFER_ALREADY_ACCESSED);
  EXPECT_EQ(DiveEndImageBufferAccess(dive, b), DIVE_SUCCESS);
  // The screen has a number for blits but is not an image buffer, so it can't be accessed this
  // way.
  EXPECT_EQ(DiveBeginImageBufferAccess(dive, DIVE_BUFFER_SCREEN, nullptr, nullptr, nullptr),
            DIVE_ERR_INVALID_BUFFER_NUMBER);
  EXPECT_EQ(DiveBeginImageBufferAccess(dive, b + 1000, nullptr, nullptr, nullptr),
            DIVE_ERR_INVALID_BUFFER_NUMBER);
  EXPECT_EQ(DiveFreeImageBuffer(dive, b), DIVE_SUCCESS);
}

using DiveSetup = DiveTest;

TEST_F(DiveSetup, BadRecordsAreRefusedAndSwitchBlittingOff) {
  test_image src = make_image(FOURCC_R565, 4, 4, 0, 0), dst = make_image(FOURCC_R565, 4, 4, 0, 0);
  ULONG s = wrap(src), d = wrap(dst);
  std::vector<RECTL> rects = {{0, 0, 4, 4}};
  const SETUP_BLITTER good = make_setup(FOURCC_R565, FOURCC_R565, 4, 4, 4, 4, rects);
  struct {
    // Each entry damages one field of a record that is otherwise good, so the code returned can
    // only be due to that field.
    const char* what;
    void (*spoil)(SETUP_BLITTER&);
    ULONG rc;
  } cases[] = {
      {"short record", [](SETUP_BLITTER& b) { b.ulStructLen = sizeof b - 1; },
       DIVE_ERR_INSUFFICIENT_LENGTH},
      {"unknown source", [](SETUP_BLITTER& b) { b.fccSrcColorFormat = 0x31313131; },
       DIVE_ERR_INVALID_FORMAT},
      {"YUY2 destination", [](SETUP_BLITTER& b) { b.fccDstColorFormat = FOURCC_YUY2; },
       DIVE_ERR_INVALID_FORMAT},
      {"huge destination", [](SETUP_BLITTER& b) { b.ulDstWidth = 0xFFFFFFFF; },
       DIVE_ERR_INVALID_SIZE},
      {"source far out", [](SETUP_BLITTER& b) { b.ulSrcPosX = 0xFFFFFFF0; },
       DIVE_ERR_INVALID_SOURCE_RECT},
      {"rects without array", [](SETUP_BLITTER& b) { b.pVisDstRects = nullptr; },
       DIVE_ERR_INVALID_ARGUMENT},
      {"too many rects", [](SETUP_BLITTER& b) { b.ulNumDstRects = DIVE_MAX_DST_RECTS + 1; },
       DIVE_ERR_INVALID_ARGUMENT},
  };
  for (auto c : cases) {
    SETUP_BLITTER b = good;
    // The good set-up comes first in every round. The refused blit afterwards then proves that the
    // failed call removed a working set-up, not merely that none had been made.
    ASSERT_EQ(DiveSetupBlitter(dive, &b), DIVE_SUCCESS);
    c.spoil(b);
    EXPECT_EQ(DiveSetupBlitter(dive, &b), c.rc) << c.what;
    EXPECT_EQ(DiveBlitImage(dive, s, d), DIVE_ERR_BLITTER_NOT_SETUP) << c.what;
  }
  EXPECT_EQ(DiveBlitImage(dive, s, d), DIVE_ERR_BLITTER_NOT_SETUP);
}

TEST_F(DiveSetup, BlitsCheckBuffersAgainstTheSetup) {
  test_image src = make_image(FOURCC_R565, 4, 4, 0, 0), dst = make_image(FOURCC_BGR3, 4, 4, 0, 0);
  ULONG s = wrap(src), d = wrap(dst);
  std::vector<RECTL> rects = {{0, 0, 4, 4}};
  SETUP_BLITTER b = make_setup(FOURCC_R565, FOURCC_BGR3, 4, 4, 4, 4, rects);
  ASSERT_EQ(DiveSetupBlitter(dive, &b), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(dive, s, d), DIVE_SUCCESS);
  // Swapping the buffers puts BGR3 where the set-up names R565. A blit checks the formats of the
  // actual buffers and does not convert in the other direction.
  EXPECT_EQ(DiveBlitImage(dive, d, s), DIVE_ERR_INVALID_CONVERSION);
  // As a destination s also has the wrong format, so this code shows that the test for identical
  // buffers comes before the one for formats.
  EXPECT_EQ(DiveBlitImage(dive, s, s), DIVE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(DiveBlitImage(dive, DIVE_BUFFER_SCREEN, d), DIVE_ERR_INVALID_BUFFER_NUMBER);
  EXPECT_EQ(DiveBlitImage(dive, s, d + 1000), DIVE_ERR_INVALID_BUFFER_NUMBER);
  b.ulSrcPosY = 1;  // four lines from line 1 do not fit a 4-line source
  // The set-up itself is accepted because it doesn't know which buffer will be used. Only the blit
  // can compare 1 + 4 = 5 lines with the 4 that the source has.
  ASSERT_EQ(DiveSetupBlitter(dive, &b), DIVE_SUCCESS);
  EXPECT_EQ(DiveBlitImage(dive, s, d), DIVE_ERR_INVALID_SOURCE_RECT);
}

// The window procedure's set-ups on one thread, the player's frame sequence on another, and
// a close at the end while the frame thread still runs: every call returns a code, and after
// the close only DIVE_ERR_INVALID_INSTANCE.
TEST(DiveThreads, TwoThreadsOnOneInstanceAndACloseInBetween) {
  HDIVE h = 0;
  ASSERT_EQ(DiveOpen(&h, FALSE, nullptr), DIVE_SUCCESS);
  // The frame is 12 lines of 16 pixels at 2 bytes, which matches the line size of 32 passed below.
  // It is declared outside the thread because the buffers made there use it in place.
  std::vector<uint8_t> frame(16 * 2 * 12, 0x42);
  std::atomic<bool> closed{false}, refused_after_close{false};
  std::thread player([&] {
    RECTL image_rect = {0, 0, 16, 12};
    for (int i = 0; !refused_after_close; ++i) {
      SETUP_BLITTER s{};
      s.ulStructLen = sizeof s;
      s.fInvert = 1;
      s.fccSrcColorFormat = FOURCC_R565;
      s.ulSrcWidth = s.ulDstWidth = 16;
      s.ulSrcHeight = s.ulDstHeight = 12;
      s.ulNumDstRects = 1;
      s.pVisDstRects = &image_rect;
      // The flag is read before the calls, so a refusal ends the loop only if DiveClose had
      // already returned when this round began. A refusal that falls into the close itself just
      // leads to one more round.
      bool was_closed = closed;
      // The result is ignored, as are those of the blits: the other thread may put its own set-up
      // in place between any two of these calls, so a refused blit is a normal outcome here.
      DiveSetupBlitter(h, &s);
      ULONG f = 0, img = 0;
      ULONG rc = DiveAllocImageBuffer(h, &f, FOURCC_R565, 16, 12, 32, frame.data());
      // The second buffer is requested only when the first exists, and is freed only when it was
      // obtained. The close can fall between the two requests.
      if (rc == DIVE_SUCCESS &&
          DiveAllocImageBuffer(h, &img, FOURCC_SCRN, 16, 12, 0, nullptr) == 0) {
        DiveBlitImage(h, f, img);
        DiveBlitImage(h, img, DIVE_BUFFER_SCREEN);
        DiveFreeImageBuffer(h, img);
      }
      DiveFreeImageBuffer(h, f);
      if (was_closed && rc == DIVE_ERR_INVALID_INSTANCE) refused_after_close = true;
    }
  });
  std::vector<RECTL> rects = {{0, 0, 8, 8}, {10, 0, 30, 20}};
  // The remainders have different periods, so the set-ups keep changing against each other:
  // destinations from 20 x 10 to 32 x 16, screen positions from -10 to 39 and -5 to 24, partly
  // negative, and 0, 1 or 2 visible rectangles out of the array of two.
  for (int i = 0; i < 2000; ++i) {
    SETUP_BLITTER s =
        make_setup(FOURCC_SCRN, FOURCC_SCRN, 16, 12, ULONG(20 + i % 13), ULONG(10 + i % 7), rects);
    s.lScreenPosX = i % 50 - 10;
    s.lScreenPosY = i % 30 - 5;
    s.ulNumDstRects = ULONG(i % 3);
    DiveSetupBlitter(h, &s);
  }
  ASSERT_EQ(DiveClose(h), DIVE_SUCCESS);
  // This is set only after the close has returned, which is what lets the other thread take a
  // later refusal as final.
  closed = true;
  // The frame thread leaves its loop only on seeing such a refusal, so the join returns once the
  // closed handle has been turned away.
  player.join();
  EXPECT_TRUE(refused_after_close);
}

}  // namespace
