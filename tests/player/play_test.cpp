// Playing, headless: every encodable codec in 16 and 24 bits, at widths whose rows need
// padding. Every packet is shown once, and the last picture on the screen is ffmpeg's
// last frame in the screen's format.
#include <gtest/gtest.h>

#include "avi_writer.h"
#include "movie_tools.h"
#include "player_run.h"
#include "temp_dir.h"

namespace {

struct codec_case {
  const char* name;
  const char* options;
  const char* size;
};

// Cinepak only encodes sizes that are multiples of 4; the other sizes leave rows that need
// padding at both depths (321 x 3 and 175 x 2 bytes are not multiples of 4).
const codec_case codecs[] = {
    {"msmpeg4v2", "-c:v msmpeg4v2", "175x97"},
    {"msmpeg4v3", "-c:v msmpeg4", "321x241"},
    {"mpeg4_divx", "-c:v mpeg4 -vtag DIVX", "175x97"},
    {"mjpeg", "-c:v mjpeg -pix_fmt yuvj420p", "321x241"},
    {"cinepak", "-c:v cinepak", "176x96"},
    {"asv1", "-c:v asv1 -global_quality 680", "175x97"},
    {"asv2", "-c:v asv2 -global_quality 820", "321x241"},
};

// A 24-bit frame reaches the 16-bit screen through the blitter, which truncates each
// channel; ffmpeg's own conversion to rgb565 dithers, so the test truncates ffmpeg's
// 24-bit frame itself.
struct depth_case {
  int bits;
  const char* decoded;  // ffmpeg's pixel format for what the codec module delivers
  bool truncate_to_565;
};
const depth_case depths[] = {
    {16, "rgb565le", false},
    {24, "bgr24", true},
};

// The PPM's pixels as a 5-6-5 screen shows them, widened again as the screen dump does.
std::string as_565_screen(std::string ppm) {
  size_t header_end = 0;
  for (int newlines = 0; header_end < ppm.size() && newlines < 3; ++header_end)
    newlines += ppm[header_end] == '\n';
  for (size_t i = header_end; i + 2 < ppm.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      unsigned v = static_cast<unsigned char>(ppm[i + c]);
      v = c == 1 ? ((v >> 2) << 2) | (v >> 6) : ((v >> 3) << 3) | (v >> 5);
      ppm[i + c] = char(v);
    }
  }
  return ppm;
}

TEST(PlayHeadless, EveryPacketIsShownAndTheLastFrameMatchesFfmpeg) {
  scoped_temp_dir dir;
  for (const codec_case& c : codecs) {
    for (const depth_case& d : depths) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(d.bits) + " bits");
      std::string original = dir.file(std::string(c.name) + ".avi");
      ASSERT_TRUE(make_movie(original, c.size, 12, c.options));
      std::string bytes = avi_writer::read_file(original);
      ASSERT_TRUE(set_video_bit_count(bytes, d.bits));
      std::string movie = dir.file(std::string(c.name) + "-" + std::to_string(d.bits) + ".avi");
      avi_writer::write_file(movie, bytes);

      player_run run = run_player(dir.path().string(), {movie});
      ASSERT_EQ(run.status, 0) << run.log;
      EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
      EXPECT_EQ(run.count("frame shown"), ffprobe_video_packets(movie)) << run.log;
      EXPECT_EQ(run.count("beep hz=2200 ms=10"), 1);
      std::string expected = ffmpeg_last_frame(movie, d.decoded);
      if (d.truncate_to_565) expected = as_565_screen(expected);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(run.dump == expected)
          << "screen dump differs from ffmpeg's last frame (" << run.dump.size() << " vs "
          << expected.size() << " bytes)";
    }
  }
}

}  // namespace
