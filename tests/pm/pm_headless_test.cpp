// PM over the headless backend: classes and dispatch, queues across threads, frames passing
// messages to their clients, visible regions and point mapping, the close-at-end rule,
// signals, trace lines and the screen dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/screen.h"
#include "common/threads.h"
#include "files.h"
#include "os2/pmgpi.h"
#include "os2/pmwin.h"
#include "pm/pm_resource.h"

// Found by argument-dependent lookup, so beside RECTL in the global namespace.
bool operator==(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}
// Failed expectations print rectangles through this, in the order left, bottom, right, top, which
// is also the order of the braces in the tests.
std::ostream& operator<<(std::ostream& o, const RECTL& r) {
  return o << "{" << r.xLeft << "," << r.yBottom << "," << r.xRight << "," << r.yTop << "}";
}

namespace {

// The expected trace line in the posting test spells this value out as 0x1001, so the two must
// change together.
constexpr ULONG WM_TEST = WM_USER + 1;
constexpr ULONG WM_TIMEOUT = WM_USER + 98;
// pump() posts this behind everything already queued; its arrival means the earlier messages have
// been dispatched.
constexpr ULONG WM_SENTINEL = WM_USER + 99;

// The trace path is read once per process, so it is fixed before any test runs.
const std::string trace_path = [] {
  // The process id keeps test processes that run side by side from reading or deleting each
  // other's trace.
  std::string path = "/tmp/pm_headless_trace_" + std::to_string(getpid()) + ".txt";
  setenv("MORAVEL_TRACE", path.c_str(), 1);
  // The expected coordinates below rest on this size, for instance a centred frame of width 328 at
  // x = (800 - 328) / 2 = 236.
  setenv("MORAVEL_SCREEN", "800x600", 1);
  return path;
}();

struct seen_message {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
};
std::vector<seen_message> seen;  // PM thread only

// Records each message before handling it, so a test can check both what arrived and in what
// order. The answer 42 lets a test see that WinDispatchMsg hands back the procedure's own result.
MRESULT test_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  seen.push_back({hwnd, msg, mp1, mp2});
  if (msg == WM_TEST) return 42;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);  // WM_CLOSE posts WM_QUIT
}

std::vector<ULONG> seen_ids() {
  std::vector<ULONG> ids;
  for (const seen_message& m : seen) ids.push_back(m.msg);
  return ids;
}

// Gives each test its own PM session with one frame and client, driven from the test's thread.
// Messages are fetched with next_message() and reach test_proc only when dispatched, so a test
// that expects something in `seen` must call pump() or run_until_quit() first, or dispatch by
// hand.
class PmHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew for each test because the PmBackendChoice tests change this variable in the same
    // process.
    setenv("MORAVEL_DISPLAY", "headless", 1);
    // With the old file gone, a line found in the trace was written during the current test.
    std::remove(trace_path.c_str());
    hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    ASSERT_TRUE(WinRegisterClass(hab, "test class", test_proc, 0, 4));
    ULONG flags = 0x4C3F;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "test class", "Test title",
                               WS_VISIBLE | WS_SYNCPAINT, NULLHANDLE, 256, &client);
    ASSERT_NE(frame, NULLHANDLE);
    ASSERT_NE(client, NULLHANDLE);
    // Messages that creating the window may have sent are dropped, so tests can compare `seen`
    // with exactly what they caused.
    seen.clear();
  }

  void TearDown() override {
    // A test that destroys the frame itself sets it to 0 to avoid a second destroy here. It is
    // also still 0 when SetUp stopped before making the window, since TearDown runs then too.
    if (frame) WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    seen.clear();
  }

  // The next message, or WM_TIMEOUT after 30 s (a generous deadline: the test waits for
  // a message it needs, never for a time); WinGetMsg's result in *more.
  QMSG next_message(BOOL* more = nullptr) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // WinGetMsg has no time limit of its own, so a second thread breaks the wait by posting
    // WM_TIMEOUT. The predicate on `done` also covers a message that arrives before this thread
    // starts to wait.
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
        WinPostMsg(NULLHANDLE, WM_TIMEOUT, 0, 0);
    });
    QMSG q{};
    BOOL result = WinGetMsg(hab, &q, NULLHANDLE, 0, 0);
    {
      // Changing the flag under the mutex keeps the notification from falling between the
      // watchdog's check of `done` and its going to sleep, which would cost the full 30 seconds.
      std::lock_guard<std::mutex> guard(m);
      done = true;
    }
    cv.notify_one();
    // The watchdog uses m, cv and done by reference, so it must have ended before they go out of
    // scope.
    watchdog.join();
    if (more) *more = result;
    return q;
  }

  // Dispatches everything queued so far; false if WM_QUIT came first.
  bool pump() {
    WinPostMsg(client, WM_SENTINEL, 0, 0);
    for (;;) {
      BOOL more;
      QMSG q = next_message(&more);
      if (!more) return false;
      // A timeout also returns true below; this expectation is what marks the test as failed.
      EXPECT_NE(q.msg, ULONG(WM_TIMEOUT));
      if (q.msg == WM_TIMEOUT) return true;
      WinDispatchMsg(hab, &q);
      if (q.msg == WM_SENTINEL) {
        // Dispatching the sentinel made test_proc record it as the newest entry; removing it
        // leaves just the messages the test is about.
        seen.pop_back();
        return true;
      }
    }
  }

  // Dispatches until WM_QUIT; false on a 30 s silence.
  bool run_until_quit() {
    for (;;) {
      BOOL more;
      QMSG q = next_message(&more);
      if (!more) return true;
      if (q.msg == WM_TIMEOUT) return false;
      WinDispatchMsg(hab, &q);
    }
  }

  // Start-up's placement: centred, client of 320 x 240.
  void place_centred() {
    // With the borders of 4 and the title bar and menu of 20 each that the tests expect, this
    // gives 320 + 8 = 328 by 240 + 8 + 20 + 20 = 288.
    LONG width = 320 + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    LONG height = 240 + 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) +
                  WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) +
                  WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - width) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - height) / 2;
    // A failed ASSERT leaves only this helper; the calling test carries on with the frame wherever
    // it was.
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, x, y, width, height, 0x8B));
  }

  // Copies the window's visible region into a region that starts empty, then reads it out as at
  // most 50 rectangles. Both handles are released before returning, and an invisible window gives
  // an empty vector. The optional result is the region's kind, such as RGN_NULL or RGN_RECT.
  std::vector<RECTL> visible_rects(HWND hwnd, LONG* complexity = nullptr) {
    HPS hps = WinGetPS(hwnd);
    EXPECT_NE(hps, NULLHANDLE);
    HRGN hrgn = GpiCreateRegion(hps, 0, nullptr);
    EXPECT_NE(hrgn, NULLHANDLE);
    LONG c = WinQueryVisibleRegion(hwnd, hrgn);
    if (complexity) *complexity = c;
    RECTL rects[50];
    RGNRECT control = {0, 50, 0, RECTDIR_LFRT_TOPBOT};
    EXPECT_TRUE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, rects));
    EXPECT_TRUE(GpiDestroyRegion(hps, hrgn));
    EXPECT_TRUE(WinReleasePS(hps));
    return std::vector<RECTL>(rects, rects + control.crcReturned);
  }

  HAB hab = 0;
  HMQ hmq = 0;
  HWND frame = 0, client = 0;
};

TEST_F(PmHeadless, StartupPlacementGivesTheClientTheRequestedSizeAndIsTraced) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 600);
  place_centred();
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ(swp.x, 236);  // (800 - 328) / 2
  EXPECT_EQ(swp.y, 156);  // (600 - 288) / 2
  EXPECT_EQ(swp.cx, 328);
  EXPECT_EQ(swp.cy, 288);
  ASSERT_TRUE(WinQueryWindowPos(client, &swp));
  // PM counts y upwards from the bottom, so the client sits just inside the left and bottom
  // borders, while title bar and menu take their room above it.
  EXPECT_EQ(swp.x, 4);
  EXPECT_EQ(swp.y, 4);
  EXPECT_EQ(swp.cx, 320);
  EXPECT_EQ(swp.cy, 240);

  std::string trace = read_file(trace_path);
  EXPECT_NE(trace.find("window created title='Test title' x="), std::string::npos) << trace;
  EXPECT_NE(trace.find("window pos title='Test title' x=236 y=156 cx=328 cy=288 client_cx=320 "
                       "client_cy=240\n"),
            std::string::npos)
      << trace;
}

TEST_F(PmHeadless, PostedMessagesReachTheClientProcedureAndAreTraced) {
  ASSERT_TRUE(WinPostMsg(client, WM_TEST, MPFROMLONG(7), MPFROMLONG(0x12345678)));
  BOOL more;
  QMSG q = next_message(&more);
  EXPECT_TRUE(more);
  EXPECT_EQ(q.hwnd, client);
  EXPECT_EQ(q.msg, WM_TEST);
  EXPECT_EQ(LONGFROMMP(q.mp1), 7);
  EXPECT_EQ(LONGFROMMP(q.mp2), 0x12345678);
  EXPECT_EQ(WinDispatchMsg(hab, &q), 42);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].hwnd, client);

  char line[128];
  std::snprintf(line, sizeof line, "dispatch hwnd=0x%lx msg=0x1001 mp1=0x7 mp2=0x12345678\n",
                static_cast<unsigned long>(client));
  EXPECT_NE(read_file(trace_path).find(line), std::string::npos) << read_file(trace_path);
}

TEST_F(PmHeadless, WmCloseEndsTheLoopThroughTheDefaultProcedure) {
  WinPostMsg(client, WM_CLOSE, 0, 0);
  EXPECT_TRUE(run_until_quit());
  // WM_QUIT is missing from the list because WinGetMsg answers false for it and the loop ends
  // without dispatching it.
  EXPECT_EQ(seen_ids(), std::vector<ULONG>{WM_CLOSE});
}

TEST_F(PmHeadless, FramePassesNotificationsCommandsAndCloseToItsClient) {
  // WM_CLOSE has to be last: the client's default handling posts WM_QUIT, which would end the pump
  // of a following case before its message was dispatched.
  for (ULONG msg : {WM_VRNENABLED, WM_COMMAND, WM_CLOSE}) {
    SCOPED_TRACE(msg);
    seen.clear();
    ASSERT_TRUE(WinPostMsg(frame, msg, MPFROMSHORT(259), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, client);
    EXPECT_EQ(seen[0].msg, msg);
    EXPECT_EQ(SHORT1FROMMP(seen[0].mp1), 259);
  }
}

TEST_F(PmHeadless, WinPostMsgFromAnotherThreadWakesABlockedWinGetMsg) {
  std::thread poster([this] {
    // The pause gives the main thread time to block in WinGetMsg, so that the first post has to
    // wake it. The numbers in mp1 then show that no message is lost, repeated or out of order.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 1000; ++i) WinPostMsg(client, WM_TEST, MPFROMLONG(i), 0);
  });
  for (int i = 0; i < 1000; ++i) {
    QMSG q = next_message();
    ASSERT_EQ(q.msg, WM_TEST);
    ASSERT_EQ(LONGFROMMP(q.mp1), i);
  }
  poster.join();
}

TEST_F(PmHeadless, PostingToAnUnknownWindowFails) {
  EXPECT_FALSE(WinPostMsg(0x7777777, WM_TEST, 0, 0));
  // Destroying the frame takes the client with it, so the client's handle must be refused from
  // here on.
  WinDestroyWindow(frame);
  EXPECT_FALSE(WinPostMsg(client, WM_TEST, 0, 0));
  frame = 0;
}

struct region_case {
  const char* name;
  LONG frame_x, frame_y;  // the client lies 4 pixels further in; screen is 800 x 600
  ULONG show;
  std::vector<RECTL> expected;
};

TEST_F(PmHeadless, VisibleRegionIsTheClientWithinTheScreenInClientCoordinates) {
  // At frame (-104, -54) the client starts at (-100, -50), so its first 100 columns and 50 rows
  // are cut off. At (600, 400) it starts at (604, 404), which leaves 800 - 604 = 196 columns and
  // 600 - 404 = 196 rows. The hidden case repeats the first position, so only the show flag makes
  // the difference.
  const region_case cases[] = {
      {"inside", 236, 156, SWP_SHOW, {{0, 0, 320, 240}}},
      {"off left and bottom", -104, -54, SWP_SHOW, {{100, 50, 320, 240}}},
      {"off right and top", 600, 400, SWP_SHOW, {{0, 0, 196, 196}}},
      {"off screen", 900, 100, SWP_SHOW, {}},
      {"hidden", 236, 156, SWP_HIDE, {}},
  };
  for (const region_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, c.frame_x, c.frame_y, 328, 288,
                                SWP_MOVE | SWP_SIZE | c.show));
    LONG complexity;
    EXPECT_EQ(visible_rects(client, &complexity), c.expected);
    EXPECT_EQ(complexity, c.expected.empty() ? RGN_NULL : RGN_RECT);
  }
}

TEST_F(PmHeadless, RegionRectsComeInTheAskedOrderAndInPages) {
  HPS hps = WinGetPS(client);
  // Four separate squares in a two by two grid, given in neither row nor column order, so the
  // sorting shows. The upper row, with the larger y, must come back first, each row from left to
  // right.
  RECTL input[] = {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 20, 10, 30}, {20, 0, 30, 10}};
  HRGN hrgn = GpiCreateRegion(hps, 4, input);
  ASSERT_NE(hrgn, NULLHANDLE);
  RECTL out[4] = {};
  RGNRECT control = {0, 4, 0, RECTDIR_LFRT_TOPBOT};
  ASSERT_TRUE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, out));
  ASSERT_EQ(control.crcReturned, 4u);
  EXPECT_EQ(
      std::vector<RECTL>(out, out + 4),
      (std::vector<RECTL>{{0, 20, 10, 30}, {20, 20, 30, 30}, {0, 0, 10, 10}, {20, 0, 30, 10}}));

  // The start index counts from 1, with 0 also meaning the first. Starting at 3 leaves two of the
  // four rectangles, and the returned count says so although there is room for five.
  control = {3, 5, 0, RECTDIR_LFRT_TOPBOT};  // from the third on, room for more than left
  ASSERT_TRUE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, out));
  EXPECT_EQ(control.crcReturned, 2u);
  EXPECT_EQ(out[0], (RECTL{0, 0, 10, 10}));

  control = {0, 1, 0, RECTDIR_LFRT_TOPBOT};  // room for one only
  ASSERT_TRUE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, out));
  EXPECT_EQ(control.crcReturned, 1u);

  // The bound touches all four squares and clips each one: the upper left {0,20,10,30} becomes
  // {5,20,10,25}.
  RECTL bound = {5, 5, 25, 25};
  control = {0, 4, 0, RECTDIR_LFRT_TOPBOT};
  ASSERT_TRUE(GpiQueryRegionRects(hps, hrgn, &bound, &control, out));
  ASSERT_EQ(control.crcReturned, 4u);
  EXPECT_EQ(out[0], (RECTL{5, 20, 10, 25}));

  control = {0, 4, 0, 9};
  EXPECT_FALSE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, out));
  control = {0, 4, 0, RECTDIR_LFRT_TOPBOT};
  EXPECT_FALSE(GpiQueryRegionRects(hps, hrgn + 1000, nullptr, &control, out));
  EXPECT_TRUE(GpiDestroyRegion(hps, hrgn));
  EXPECT_FALSE(GpiDestroyRegion(hps, hrgn));
  EXPECT_FALSE(GpiQueryRegionRects(hps, hrgn, nullptr, &control, out));
  EXPECT_TRUE(WinReleasePS(hps));
  EXPECT_FALSE(WinReleasePS(hps));
  EXPECT_EQ(GpiCreateRegion(hps, 0, nullptr), NULLHANDLE);  // released space
  EXPECT_EQ(WinGetPS(0x7777777), NULLHANDLE);
}

TEST_F(PmHeadless, MapWindowPointsBetweenClientFrameAndDesktop) {
  place_centred();  // frame at (236, 156), client at (240, 160)
  struct {
    HWND from, to;
    POINTL in, out;
  } cases[] = {
      {client, HWND_DESKTOP, {0, 0}, {240, 160}}, {client, HWND_DESKTOP, {319, 239}, {559, 399}},
      {HWND_DESKTOP, client, {240, 160}, {0, 0}}, {client, frame, {0, 0}, {4, 4}},
      {frame, HWND_DESKTOP, {4, 4}, {240, 160}},
  };
  for (const auto& c : cases) {
    // The call maps points in place, so each case works on a copy.
    POINTL p = c.in;
    ASSERT_TRUE(WinMapWindowPoints(c.from, c.to, &p, 1));
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
  }
  POINTL p = {0, 0};
  EXPECT_FALSE(WinMapWindowPoints(0x7777777, HWND_DESKTOP, &p, 1));
}

TEST_F(PmHeadless, MovesNotifyTheClientOnlyWhileAskedAndCoalesce) {
  place_centred();
  // Clears out whatever the placement queued, so that it isn't taken for an effect of the moves
  // below.
  pump();
  seen.clear();
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 0, 0, SWP_MOVE);
  pump();
  EXPECT_TRUE(seen.empty());  // notification is off

  ASSERT_TRUE(WinSetVisibleRegionNotify(client, TRUE));
  // Two changes before the queue is read must end in a single notification; the client's size
  // afterwards is that of the second: 400 - 8 = 392 by 300 - 48 = 252.
  WinSetWindowPos(frame, HWND_TOP, 20, 20, 0, 0, SWP_MOVE);
  WinSetWindowPos(frame, HWND_TOP, 30, 30, 400, 300, SWP_MOVE | SWP_SIZE);
  pump();
  EXPECT_EQ(seen_ids(), std::vector<ULONG>{WM_VRNENABLED});
  SWP swp;
  WinQueryWindowPos(client, &swp);
  EXPECT_EQ(swp.cx, 400 - 8);
  EXPECT_EQ(swp.cy, 300 - 8 - 20 - 20);

  seen.clear();
  // Hiding empties the visible region without moving the client, and that too must be notified.
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_HIDE);
  pump();
  EXPECT_EQ(seen_ids(), std::vector<ULONG>{WM_VRNENABLED});
  EXPECT_TRUE(visible_rects(client).empty());
}

TEST_F(PmHeadless, WindowClosesOnceEveryStartedThreadHasEnded) {
  // Two starts and one end leave one thread counted, so nothing may close yet. The last end comes
  // from another thread and must still bring WM_CLOSE to this thread's queue.
  threads_started();
  threads_started();
  threads_ended();
  pump();
  EXPECT_TRUE(seen.empty());
  std::thread last([] { threads_ended(); });
  last.join();
  EXPECT_TRUE(run_until_quit());
  EXPECT_EQ(seen_ids(), std::vector<ULONG>{WM_CLOSE});
}

TEST_F(PmHeadless, SigintAndSigtermCloseTheWindow) {
  // One window serves both signals, since WM_CLOSE here only posts WM_QUIT and leaves the window
  // in place.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    seen.clear();
    std::raise(sig);
    EXPECT_TRUE(run_until_quit());
    EXPECT_EQ(seen_ids(), std::vector<ULONG>{WM_CLOSE});
  }
}

TEST_F(PmHeadless, DestroyingTheFrameDumpsTheClientAreaOfTheScreen) {
  std::string dump = "/tmp/pm_headless_dump_" + std::to_string(getpid()) + ".ppm";
  setenv("MORAVEL_SCREEN_DUMP", dump.c_str(), 1);
  place_centred();  // client at (240, 160) PM, so its top row is screen row 600 - 400 = 200
  virtual_screen* s = screen_get();
  ASSERT_EQ(s->width, 800);
  ASSERT_EQ(s->height, 600);
  screen_lock();
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) {
      uint8_t* p = s->pixels + y * s->stride + x * s->bytes_per_pixel;
      // Spreads a value that changes with x and y over the pixel's bytes, so a shifted or flipped
      // dump differs. Pixel (240, 200) has 1680 + 2600 = 4280 = 0x10B8, giving 0xB8 in the first
      // byte and 0x10 in the second.
      for (int b = 0; b < s->bytes_per_pixel; ++b) p[b] = uint8_t((x * 7 + y * 13) >> (8 * b));
    }
  }
  screen_unlock();

  ASSERT_TRUE(WinDestroyWindow(frame));
  frame = 0;
  // Unset again so that frames destroyed by later tests don't write a dump.
  unsetenv("MORAVEL_SCREEN_DUMP");
  std::string ppm = read_file(dump);
  std::remove(dump.c_str());
  const std::string header = "P6\n320 240\n255\n";
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  ASSERT_EQ(ppm.size(), header.size() + 320 * 240 * 3);
  auto dumped = [&](int x, int y) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(ppm.data()) + header.size() + (y * 320 + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // Converts through the screen's own format, so the comparison with the dump's RGB bytes holds at
  // whatever depth the screen has.
  auto screen_at = [&](int x, int y) {
    return screen_pixel_rgb(s, s->pixels + y * s->stride + x * s->bytes_per_pixel);
  };
  EXPECT_EQ(dumped(0, 0), screen_at(240, 200));
  // The opposite corner: 240 + 319 = 559 and 200 + 239 = 439. Together with the first corner it
  // shows that rows run downwards in the dump as in the screen.
  EXPECT_EQ(dumped(319, 239), screen_at(559, 439));
  EXPECT_EQ(dumped(17, 100), screen_at(257, 300));
}

TEST_F(PmHeadless, ExecutableResourcesAreFoundByTypeAndId) {
  // The lookup result is cast to the type that goes with the resource kind asked for; a mismatch
  // between the two would not be caught by the compiler.
  const pm_menu* menu = static_cast<const pm_menu*>(pm_find_resource(RT_MENU, 256));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->count, 1u);
  EXPECT_STREQ(menu->items[0].text, "~File");
  ASSERT_NE(menu->items[0].submenu, nullptr);
  EXPECT_EQ(menu->items[0].submenu->items[0].id, 259);
  EXPECT_NE(pm_find_resource(RT_POINTER, 256), nullptr);
  // 257 is used in the table, but as the id of an item in the menu bar, which must not be found as
  // a menu.
  EXPECT_EQ(pm_find_resource(RT_MENU, 257), nullptr);
}

TEST_F(PmHeadless, AnUnregisteredClassMakesNoWindow) {
  ULONG flags = 0x4C3F;
  // Starts as a non-null value so that the check below proves the failed call cleared it.
  HWND other_client = 1234;
  EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "no such class", "x", 0,
                               NULLHANDLE, 256, &other_client),
            NULLHANDLE);
  EXPECT_EQ(other_client, NULLHANDLE);
}

TEST(PmBackendChoice, AnUnknownDisplayNameEndsTheProcess) {
  setenv("MORAVEL_DISPLAY", "nonsense", 1);
  // EXPECT_EXIT runs the call in a child process and matches its error output, so the exit doesn't
  // end the test program. The environment change is made in the parent and stays.
  EXPECT_EXIT(WinInitialize(0), ::testing::ExitedWithCode(1), "unknown MORAVEL_DISPLAY=nonsense");
}

TEST(PmBackendChoice, GtkWithoutADisplaySaysWhatToSetAndEndsWithStatus1) {
  unsetenv("MORAVEL_DISPLAY");
  // With no backend named and neither an X nor a Wayland display to use, start-up has to fail even
  // on a machine with a desktop.
  setenv("DISPLAY", "", 1);
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EXIT(WinInitialize(0), ::testing::ExitedWithCode(1), "DISPLAY.*MORAVEL_DISPLAY=headless");
}

}  // namespace
