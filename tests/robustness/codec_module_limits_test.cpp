// The codec module under limits through the real player: decoding threads that cannot start
// (an LD_PRELOAD shim making libavcodec's pthread_create fail after N threads) and headers
// that declare a picture size far off the stream's. Each run ends on its own, in its time
// bound, with a clear last line and without a sanitizer report.
#include <gtest/gtest.h>

#include <string>

#include "avi_patch.h"
#include "avi_writer.h"
#include "clean_end.h"
#include "player_run.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

constexpr int FRAMES = 50;
constexpr int CODEC_THREADS = 8;
const std::string EOF_LINE = "ds_fill_buffer: EOF reached (stream: video)  ";

// FRAMES frames of MPEG-4 (a decoder on frame threads) in 320 x 240.
std::string make_mpeg4(const std::string& path) {
  EXPECT_TRUE(have_tool("ffmpeg")) << "ffmpeg is needed to make the fixture (scripts/setup)";
  command_result made = run_command(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
      std::to_string(FRAMES) + " -c:v mpeg4 -vtag XVID " + shell_quote(path));
  EXPECT_EQ(made.status, 0) << "ffmpeg failed";
  return path;
}

class ThreadsThatCannotStart : public ::testing::TestWithParam<int> {};

// The decoder opens on fewer threads, down to one, and every frame is shown; N =
// CODEC_THREADS is the run where every thread starts.
TEST_P(ThreadsThatCannotStart, TheDecoderOpensOnFewerThreads) {
  scoped_temp_dir dir;
  std::string movie = make_mpeg4(dir.file("movie.avi"));
  run_options options;
  options.env.emplace_back("LD_PRELOAD", FAIL_THREADS_SHIM);
  options.env.emplace_back("FAIL_THREADS_OF", "libavcodec");
  options.env.emplace_back("FAIL_THREADS_AFTER", std::to_string(GetParam()));
  options.env.emplace_back("MORAVEL_CODEC_THREADS", std::to_string(CODEC_THREADS));
  // The sanitizer runtime need not come first: the shim only forwards to it.
  options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:exitcode=86:verify_asan_link_order=0");
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run);
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_EQ(last_line(run.log), EOF_LINE) << run.log;
}

INSTANTIATE_TEST_SUITE_P(EveryCount, ThreadsThatCannotStart,
                         ::testing::Range(0, CODEC_THREADS + 1));

// --- Memory that runs out on a frame thread (a shim fails the Nth picture-sized allocation
// there, as an address-space limit does): libavcodec answers ENOMEM or a bitstream error for
// that packet, the frames after it fail too, and its other threads may wait for that picture
// for ever. The decoder is reopened on fewer threads and the packets since the last key
// picture decoded again, so every frame is shown, the last one as on a run without the fault.

struct memory_case {
  const char* name;
  const char* encoder;
  int fail_at;  // the allocation that fails
};

void PrintTo(const memory_case& m, std::ostream* out) { *out << m.name; }

class FrameThreadMemory : public ::testing::TestWithParam<memory_case> {};

TEST_P(FrameThreadMemory, ADecoderThatRanOutIsReopenedOnFewerThreads) {
  const memory_case& m = GetParam();
  scoped_temp_dir dir;
  const std::string movie = dir.file("movie.avi");
  command_result made = run_command(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
      std::to_string(FRAMES) + " " + m.encoder + " " + shell_quote(movie));
  ASSERT_EQ(made.status, 0) << "ffmpeg failed";
  run_options options;
  options.env.emplace_back("MORAVEL_CODEC_THREADS", std::to_string(CODEC_THREADS));
  player_run clean = run_player(dir.path().string(), {movie}, options);
  ASSERT_EQ(clean.frames_shown(), FRAMES) << clean.log;

  options.env.emplace_back("LD_PRELOAD", FAIL_FRAME_ALLOC_SHIM);
  options.env.emplace_back("FAIL_ALLOC_AT", std::to_string(m.fail_at));
  options.env.emplace_back("FAIL_ALLOC_MIN", "65536");  // a 320 x 240 picture's luma plane
  options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:exitcode=86:verify_asan_link_order=0");
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run);
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_EQ(run.log.find("Error decompressing"), std::string::npos) << run.log;
  EXPECT_EQ(last_line(run.log), EOF_LINE) << run.log;
  EXPECT_TRUE(run.dump == clean.dump) << "the last picture differs";
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, FrameThreadMemory,
    ::testing::Values(memory_case{"mpeg4_first", "-c:v mpeg4 -vtag XVID", 1},
                      memory_case{"mpeg4_later", "-c:v mpeg4 -vtag XVID", 6},
                      memory_case{"h264_first", "-c:v libx264 -pix_fmt yuv420p -vtag H264", 1},
                      memory_case{"h264_later", "-c:v libx264 -pix_fmt yuv420p -vtag H264", 10}),
    [](const ::testing::TestParamInfo<memory_case>& param_info) { return param_info.param.name; });

// --- Declared sizes: the module never converts to a size far off the picture's. A small file
// declaring 1000000 x 2 over 320 x 240 took minutes and gigabytes when the picture was scaled
// to the declared size; a picture so far off it is placed at its own size instead.

struct declared_size {
  uint32_t width, height;
  bool shown;  // the player can show a picture of that size
};

void PrintTo(const declared_size& d, std::ostream* out) { *out << d.width << "x" << d.height; }

class DeclaredSizes : public ::testing::TestWithParam<declared_size> {};

TEST_P(DeclaredSizes, CostWhatThePictureCosts) {
  const declared_size& d = GetParam();
  scoped_temp_dir dir;
  std::string bytes = avi_writer::read_file(make_mpeg4(dir.file("movie.avi")));
  ASSERT_TRUE(set_video_format_field(bytes, 4, d.width));
  ASSERT_TRUE(set_video_format_field(bytes, 8, d.height));
  avi_writer::write_file(dir.file("declared.avi"), bytes);
  run_options options;
  options.timeout_s = 30;
  player_run run = run_player(dir.path().string(), {dir.file("declared.avi")}, options);
  expect_clean_end(run);
  EXPECT_LT(run.peak_rss_kb, 1024 * 1024) << "peak " << run.peak_rss_kb << " KB";
  if (d.shown) {
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.frames_shown(), FRAMES);
    EXPECT_EQ(last_line(run.log), EOF_LINE) << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(FarOff, DeclaredSizes,
                         ::testing::Values(declared_size{1000000, 2, false},
                                           declared_size{32768, 2, true},
                                           declared_size{2, 32768, true}, declared_size{8, 6, true},
                                           declared_size{640, 480, true}),
                         [](const ::testing::TestParamInfo<declared_size>& param_info) {
                           return std::to_string(param_info.param.width) + "x" +
                                  std::to_string(param_info.param.height);
                         });

}  // namespace
