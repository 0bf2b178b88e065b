// Playing, headless: every encodable codec in 16 and 24 bits, at widths whose rows need
// padding, and streams whose decoder holds pictures back (B-frames, MPEG-2) from ffmpeg and
// GStreamer. Every packet is shown once, and the last picture on the screen is ffmpeg's
// last frame in the screen's format.
#include <gtest/gtest.h>

#include "avi_reader.h"
#include "avi_writer.h"
#include "gstreamer_movie.h"
#include "movie_tools.h"
#include "player_run.h"
#include "shown_frames.h"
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

// Plays `original` with its biBitCount set to the depth: no error line, at most one frame
// shown per packet, one end beep, and ffmpeg's last frame on the screen.
void expect_every_packet_shown(const scoped_temp_dir& dir, const std::string& original,
                               const depth_case& d) {
  SCOPED_TRACE(std::to_string(d.bits) + " bits");
  std::string bytes = avi_writer::read_file(original);
  ASSERT_TRUE(set_video_bit_count(bytes, d.bits));
  std::string movie =
      original.substr(0, original.size() - 4) + "-" + std::to_string(d.bits) + ".avi";
  avi_writer::write_file(movie, bytes);

  player_run run = run_player(dir.path().string(), {movie});
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
  EXPECT_TRUE(showed_last_of(run, ffprobe_video_packets(movie)));
  EXPECT_EQ(run.count("beep hz=2200 ms=10"), 1);
  std::string expected = ffmpeg_last_frame(movie, d.decoded);
  if (d.truncate_to_565) expected = as_565_screen(expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(run.dump == expected) << "screen dump differs from ffmpeg's last frame ("
                                    << run.dump.size() << " vs " << expected.size() << " bytes)";
}

TEST(PlayHeadless, EveryPacketIsShownAndTheLastFrameMatchesFfmpeg) {
  scoped_temp_dir dir;
  for (const codec_case& c : codecs) {
    SCOPED_TRACE(c.name);
    std::string original = dir.file(std::string(c.name) + ".avi");
    ASSERT_TRUE(make_movie(original, c.size, 12, c.options));
    for (const depth_case& d : depths) expect_every_packet_shown(dir, original, d);
  }
}

// Streams whose decoder holds a picture back to reorder frames: the pictures it still holds
// when the file ends come out as well, so these too show one frame per packet and end on the
// last frame. ffmpeg refuses to write the tag VCR2 (ATI's MPEG-2), so its MPEG-2 file is
// retagged.
struct delay_case {
  const char* name;
  const char* options;  // ffmpeg's video options, or GStreamer's encoder
  int width;
  int height;
  int frames;
  const char* retag = nullptr;  // FOURCC written over the writer's
  bool gstreamer = false;
};
const delay_case delayed[] = {
    {"mpeg4_bf1", "-c:v mpeg4 -vtag DIVX -bf 1", 175, 97, 25},
    {"mpeg4_bf2", "-c:v mpeg4 -vtag DIVX -bf 2", 320, 240, 50},
    {"mpeg4_bf2_long_gop", "-c:v mpeg4 -vtag DIVX -bf 2 -g 250", 321, 241, 50},
    {"gstreamer_mpeg4_bf2", "avenc_mpeg4 max-bframes=2 gop-size=250", 176, 144, 40, nullptr, true},
    {"vcr2_bf2", "-c:v mpeg2video -bf 2", 320, 240, 50, "VCR2"},
    {"xvid_bf2_long_gop", "-c:v mpeg4 -vtag XVID -bf 2 -g 250", 321, 241, 50},
    {"h264_bf3_long_gop", "-c:v libx264 -bf 3 -g 250 -pix_fmt yuv420p", 320, 240, 50},
};

TEST(PlayHeadless, DecoderDelayStillShowsEveryPacketAndTheLastFrame) {
  scoped_temp_dir dir;
  for (const delay_case& c : delayed) {
    SCOPED_TRACE(c.name);
    std::string original = dir.file(std::string(c.name) + ".avi");
    if (c.gstreamer) {
      ASSERT_EQ(make_gstreamer_movie(original, c.options, c.width, c.height, c.frames), "");
    } else {
      std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
      ASSERT_TRUE(make_movie(original, size, c.frames, c.options));
    }
    if (c.retag) {
      std::string bytes = avi_writer::read_file(original);
      ASSERT_TRUE(
          set_video_fourcc(bytes, mmioFOURCC(c.retag[0], c.retag[1], c.retag[2], c.retag[3])));
      avi_writer::write_file(original, bytes);
    }
    for (const depth_case& d : depths) expect_every_packet_shown(dir, original, d);
  }
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Empty chunks mid-stream and a packet damaged beyond repair, in streams whose decoder
// reorders frames and decodes on several threads: the player logs the same errors as with
// the decoder on one thread, none when nothing is damaged, and ends on ffmpeg's last frame
// of the same file either way. (How many of the first frames meet the window's first
// blitter set-up, and are not drawn, depends on how busy the machine is: the count of frames
// shown is not compared.)
TEST(PlayHeadless, EmptyAndDamagedChunksShowTheSameFramesOnAnyNumberOfThreads) {
  struct stream_case {
    const char* name;
    const char* options;
  } streams[] = {
      {"mpeg4_bf2_long_gop", "-c:v mpeg4 -vtag DIVX -bf 2 -g 250"},
      {"h264_bf3_long_gop", "-c:v libx264 -bf 3 -g 250 -pix_fmt yuv420p"},
  };
  const size_t empty_after[] = {5, 20}, damaged = 10;
  scoped_temp_dir dir;
  for (const stream_case& c : streams) {
    for (bool damage : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (damage ? ", damaged" : ""));
      std::string original = dir.file(std::string(c.name) + ".avi");
      ASSERT_TRUE(make_movie(original, "176x144", 40, c.options, false));
      avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(original));
      ASSERT_EQ(track.packets.size(), 40u);
      avi_writer::movie m =
          movie_for_video(track.format.biWidth, track.format.biHeight, track.format.biCompression);
      for (size_t i = 0; i < track.packets.size(); ++i) {
        avi_writer::movie_chunk chunk;
        chunk.id = "00dc";
        chunk.payload = track.packets[i];
        if (damage && i == damaged)
          for (size_t b = 0; b < chunk.payload.size(); ++b)
            chunk.payload[b] = b < 4 ? '\xFF' : char(b * 7);
        m.chunks.push_back(chunk);
        avi_writer::movie_chunk empty;
        empty.id = "00dc";
        for (size_t after : empty_after)
          if (i == after) m.chunks.push_back(empty);
      }
      std::string movie = dir.file("edited.avi");
      avi_writer::write_file(movie, avi_writer::build(m).bytes);

      player_run runs[2];
      const char* thread_settings[] = {"", "1"};  // the machine's cores; one thread
      for (int r = 0; r < 2; ++r) {
        run_options options;
        options.env = player_environment({{"MORAVEL_CODEC_THREADS", thread_settings[r]}});
        runs[r] = run_player(dir.path().string(), {movie}, options);
        ASSERT_EQ(runs[r].status, 0) << runs[r].log;
      }
      const size_t errors = occurrences(runs[0].log, "Error decompressing frame");
      EXPECT_EQ(errors, occurrences(runs[1].log, "Error decompressing frame"));
      for (const player_run& run : runs) EXPECT_TRUE(showed_last_of(run, int(m.chunks.size())));
      if (!damage) {
        EXPECT_EQ(errors, 0u);
      } else {
        EXPECT_GT(errors, 0u) << runs[0].log;
      }
      std::string expected = as_565_screen(ffmpeg_last_frame(movie, "bgr24"));
      ASSERT_GT(expected.size(), 100u);
      EXPECT_TRUE(runs[0].dump == expected) << "screen dump differs from ffmpeg's last frame";
      EXPECT_TRUE(runs[1].dump == expected) << "screen dump on one thread differs";
    }
  }
}

}  // namespace
