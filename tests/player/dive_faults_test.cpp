// Start-up and the frame output against a DIVE that fails on purpose: start-up's two DIVE
// failures end with the low beep and status 0; each failing call of the frame output logs
// its numbered line, and no image buffer is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/startup.h"
#include "avi_writer.h"
#include "base/log.h"
#include "base/player_state.h"
#include "dive/dive_faults.h"
#include "movie_tools.h"
#include "os2/dive.h"
#include "playback/display_state.h"
#include "playback/show_frame.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace {

// Each run happens in a child process, so the injected fault and the exit stay there. The parent
// judges it by what the child leaves on disk, the trace with the beep and the log.
TEST(StartupDiveFaults, QueryAndOpenFailuresBeepLowAndEndWithStatus0) {
  for (dive_op op : {DIVE_OP_QUERY_CAPS, DIVE_OP_OPEN}) {
    SCOPED_TRACE(op);
    scoped_temp_dir dir;
    std::string movie = dir.file("movie.avi");
    // The movie has to be playable, because the check on the log below expects the file to open
    // before DIVE fails.
    ASSERT_TRUE(make_movie(movie, "64x48", 2, "-c:v msmpeg4"));
    setenv("MORAVEL_DISPLAY", "headless", 1);
    setenv("MORAVEL_TRACE", dir.file("trace").c_str(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    std::string arg0 = "moravel";
    // The entries point into arg0 and movie, so both strings must outlive the call. The closing
    // null is not counted in the 2 passed on.
    std::vector<char*> argv = {arg0.data(), movie.data(), nullptr};
    EXPECT_EXIT(
        {
          dive_fault_inject(op, DIVE_ERR_ALLOCATION_ERROR);
          std::exit(moravel_main(2, argv.data()) + 100);  // a return would be a fault here
        },
        ::testing::ExitedWithCode(0), "");
    std::string trace = avi_writer::read_file(dir.file("trace"));
    EXPECT_EQ(trace, "beep hz=200 ms=10\n");
    std::string log = dir.log();
    EXPECT_NE(log.find("file successfully opened"), std::string::npos);
    // One comparison covers both cases: the text must be missing when the query fails and present
    // when the open fails, which shows how far start-up got.
    EXPECT_EQ(log.find("ColorForEncoding") != std::string::npos, op == DIVE_OP_OPEN) << log;
  }
}

// The low beep on a real PulseAudio server: a private one with a null sink, recorded.
TEST(StartupDiveFaults, LowBeepSoundsOnARealSoundServer) {
  scoped_temp_dir dir;
  std::string movie = dir.file("movie.avi");
  ASSERT_TRUE(make_movie(movie, "64x48", 2, "-c:v msmpeg4"));
  private_pulse_server server(dir.file("pulse"));
  ASSERT_TRUE(server.ready()) << server.error();
  // Recording has to run before the player starts, since the beep is over within milliseconds.
  ASSERT_TRUE(server.start_recording());
  setenv("MORAVEL_DISPLAY", "headless", 1);
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  std::string arg0 = "moravel";
  std::vector<char*> argv = {arg0.data(), movie.data(), nullptr};
  EXPECT_EXIT(
      {
        dive_fault_inject(DIVE_OP_OPEN, DIVE_ERR_ALLOCATION_ERROR);
        std::exit(moravel_main(2, argv.data()) + 100);
      },
      ::testing::ExitedWithCode(0), "");
  // The server belongs to this test, so its address must not stay in the environment for later
  // ones.
  unsetenv("PULSE_SERVER");
  std::vector<int16_t> recording = server.stop_recording();
  int loudest = 0;
  for (int16_t v : recording) loudest = std::max(loudest, std::abs(int(v)));
  EXPECT_GT(loudest, 2000) << "the recording is silent\n" << server.logs();
  // At the 10 ms traced in the test above, a 200 Hz tone has just two periods of 5 ms, so the
  // measured frequency is coarse; 170 to 230 passes.
  EXPECT_NEAR(dominant_frequency(recording), 200, 30);
}

// Calls show_frame() directly on the global player and display state, which SetUp fills with a
// small 24-bit picture, fully visible and unscaled.
class ShowFrameFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DiveOpen(&display.dive_instance, FALSE, nullptr), 0u);
    // Resetting after DiveOpen keeps that call out of the counts, which the busy or closed test
    // expects to be zero for every operation.
    dive_faults_reset();
    player.video_format = {};
    player.video_format.biWidth = 33;
    player.video_format.biHeight = 10;
    player.video_format.biBitCount = 24;
    frame.assign(100 * 10, 0x7F);  // 33 x 3 bytes rounded up to 100 per line
    // The player only borrows this memory; the fixture owns it, so TearDown clears the pointer
    // before the vector goes.
    player.frame_buffer = frame.data();
    display.source_color_format = FOURCC_BGR3;
    display.blitter_busy = 0;
    display.closed = 0;
    display.client_cx = 33;
    display.client_cy = 10;
    display.client_screen_pos = {100, 100};
    display.visible_rects[0] = {0, 0, 33, 10};
    display.visible_rect_count = 1;
  }
  void TearDown() override {
    DiveClose(display.dive_instance);
    player.frame_buffer = nullptr;
    dive_faults_reset();
  }
  scoped_temp_dir dir;
  std::vector<uint8_t> frame;
};

TEST_F(ShowFrameFaults, EachFailingCallLogsItsStepNumber) {
  struct fault_case {
    dive_op op;
    // Calls of the operation let through before one fails: for the image buffer allocation, 0 hits
    // step 390 and 1 hits step 405.
    int skip;
    int32_t result;
    const char* log;
  };
  const fault_case cases[] = {
      {DIVE_OP_ALLOC_IMAGE_BUFFER, 0, 1, "Error AllocImageBuffer rc = 4105. 390.\n"},
      {DIVE_OP_ALLOC_IMAGE_BUFFER, 1, 1, "Error AllocImageBuffer rc = 4105. 405.\n"},
      {DIVE_OP_BEGIN_ACCESS, 0, 1, "Error DiveBeginImageBufferAccess 419.\n"},
      {DIVE_OP_BLIT_IMAGE, 0, 0, "Error DiveBlitImage 430.\n"},
      {DIVE_OP_END_ACCESS, 0, 0, "Error DiveEndImageBufferAccess 437.\n"},
      {DIVE_OP_SETUP_BLITTER, 1, 0, "Error DiveSetupBlitter 453.\nError DiveBlitImage 462.\n"},
      {DIVE_OP_BLIT_IMAGE, 1, 0, "Error DiveBlitImage 462.\n"},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.log);
    // The log is compared whole, so lines from the previous case must go first.
    log_delete_file();
    dive_fault_inject(c.op, DIVE_ERR_ALLOCATION_ERROR, c.skip);
    EXPECT_EQ(show_frame(), c.result);
    EXPECT_EQ(dir.log(), c.log);
    EXPECT_EQ(dive_image_buffer_count(display.dive_instance), 0);
    dive_faults_reset();
  }
  log_delete_file();
  // Some failing cases return 0 too, so the empty log is what shows that this call, with no fault
  // set, succeeded.
  EXPECT_EQ(show_frame(), 0);
  EXPECT_EQ(dir.log(), "");
}

TEST_F(ShowFrameFaults, BusyOrClosedDisplayIsLeftAlone) {
  display.blitter_busy = 1;
  EXPECT_EQ(show_frame(), 0);
  display.closed = 1;
  display.blitter_busy = 0;
  EXPECT_EQ(show_frame(), 0);
  // A drawn frame also returns 0; only the call counts prove that DIVE was not touched.
  for (int op = 0; op < DIVE_OP_COUNT; ++op) EXPECT_EQ(dive_fault_calls(dive_op(op)), 0) << op;
  EXPECT_EQ(dir.log(), "");
}

}  // namespace
