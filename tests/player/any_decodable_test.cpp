// Playing, headless, AVI files of writers and codecs the codec table does not name: codecs
// found by asking the modules (FOURCCs of libavformat's table), uncompressed RGB stored top
// row first, and recordings whose writer never finished the file (killed mid-write, or
// writing to a pipe). Each shows at most one frame per video chunk it reads (one cut by the
// end of the file too) and ends on ffmpeg's last frame of the complete chunks, in the
// screen's format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "avi_writer.h"
#include "movie_tools.h"
#include "player_run.h"
#include "run_command.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace {

enum class writer {
  ffmpeg,            // a finished file
  mp4_copy,          // ffmpeg's MP4, stream-copied into an AVI
  ffmpeg_pipe,       // ffmpeg writing the AVI to a pipe
  ffmpeg_killed,     // ffmpeg killed while it writes
  gstreamer_killed,  // GStreamer's avimux killed while it writes
  // GStreamer's finished file with audio, cut and with the movi length of 4 that a killed
  // avimux leaves: with audio, this GStreamer's avimux writes every audio chunk before the
  // first video chunk, so a killed one has written no video yet.
  gstreamer_cut,
  // The same without audio, cut just behind the last video chunk's header: avimux writes a
  // chunk's header and its data apart, so a killed one may leave a header without data.
  gstreamer_header_only
};

struct file_case {
  const char* name;
  writer how;
  const char* options;  // ffmpeg's video options (ffmpeg writers)
  const char* size;
  const char* retag;  // FOURCC written over the writer's, or null
  bool audio;
};
void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }

constexpr const char* MPEG4 = "-c:v mpeg4 -vtag DIVX";
constexpr const char* MPEG4_FAST = "-c:v mpeg4 -vtag DIVX -b:v 3M";  // grows the file quickly

const file_case cases[] = {
    {"mp4v_from_mp4", writer::mp4_copy, "-c:v mpeg4", "176x144", nullptr, false},
    {"jpeg", writer::ffmpeg, "-c:v mjpeg -pix_fmt yuvj420p", "175x97", "jpeg", false},
    {"DIV2", writer::ffmpeg, "-c:v msmpeg4v2", "175x97", "DIV2", false},
    {"AP41", writer::ffmpeg, "-c:v msmpeg4", "175x97", "AP41", false},
    {"mpeg1", writer::ffmpeg, "-c:v mpeg1video", "176x144", nullptr, false},
    {"mpeg2", writer::ffmpeg, "-c:v mpeg2video -bf 2", "176x144", nullptr, true},
    {"wmv1", writer::ffmpeg, "-c:v wmv1", "176x144", nullptr, false},
    {"wmv2", writer::ffmpeg, "-c:v wmv2", "176x144", nullptr, false},
    {"h263", writer::ffmpeg, "-c:v h263", "176x144", nullptr, false},
    {"flv1", writer::ffmpeg, "-c:v flv", "176x144", nullptr, false},
    {"png", writer::ffmpeg, "-c:v png -pix_fmt rgb24", "175x97", nullptr, false},
    // ImageJ's tag, and PNG1: libavcodec takes pictures not marked key under these as changes
    // to the picture before.
    {"png_imagej", writer::ffmpeg, "-c:v png -pix_fmt rgb24", "175x97", "png ", false},
    {"png1", writer::ffmpeg, "-c:v png -pix_fmt rgb24", "175x97", "PNG1", false},
    {"ffvhuff_16", writer::ffmpeg, "-c:v ffvhuff -pix_fmt yuv422p", "176x144", nullptr, false},
    {"utvideo", writer::ffmpeg, "-c:v utvideo -pix_fmt yuv422p", "176x144", nullptr, false},
    {"vp8", writer::ffmpeg, "-c:v libvpx -b:v 300k", "176x144", nullptr, false},
    {"snow", writer::ffmpeg, "-c:v snow", "176x144", nullptr, false},
    // Tags of the QuickTime table and of the AVI reader's own; ffmpeg refuses to write mp2v
    // (VLC's MPEG-2) itself.
    {"prores_apch", writer::ffmpeg, "-c:v prores_ks -profile:v 3 -vtag apch", "176x144", nullptr,
     false},
    {"prores_apcn", writer::ffmpeg, "-c:v prores_ks -profile:v 2 -vtag apcn", "176x144", nullptr,
     false},
    {"prores_ap4h", writer::ffmpeg, "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -vtag ap4h",
     "176x144", nullptr, false},
    {"dnxhr", writer::ffmpeg, "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "256x144", nullptr,
     false},
    {"hap", writer::ffmpeg, "-c:v hap", "176x144", nullptr, false},
    {"hevc", writer::ffmpeg,
     "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -vtag HEVC", "176x144", nullptr,
     false},
    {"mp2v", writer::ffmpeg, "-c:v mpeg2video -bf 2", "176x144", "mp2v", false},
    // Colours as the stream declares them, on the screen.
    {"mpeg2_bt709", writer::ffmpeg, "-c:v mpeg2video -colorspace bt709", "176x144", nullptr, false},
    {"vp9_full_range", writer::ffmpeg, "-c:v libvpx-vp9 -b:v 300k -color_range pc", "176x144",
     nullptr, false},
    {"av1_bt709", writer::ffmpeg, "-c:v libaom-av1 -cpu-used 8 -b:v 300k -colorspace bt709",
     "176x144", nullptr, false},
    {"top_down_bgr24_odd", writer::ffmpeg, "-c:v rawvideo -pix_fmt bgr24", "175x97", nullptr,
     false},
    {"top_down_bgr24_even", writer::ffmpeg, "-c:v rawvideo -pix_fmt bgr24", "176x144", nullptr,
     false},
    {"top_down_rgb555_odd", writer::ffmpeg, "-c:v rawvideo -pix_fmt rgb555le", "175x97", nullptr,
     false},
    {"top_down_rgb555_even", writer::ffmpeg, "-c:v rawvideo -pix_fmt rgb555le", "176x144", nullptr,
     false},
    {"ffmpeg_pipe", writer::ffmpeg_pipe, MPEG4, "176x144", nullptr, false},
    {"ffmpeg_pipe_audio", writer::ffmpeg_pipe, MPEG4, "176x144", nullptr, true},
    {"ffmpeg_killed", writer::ffmpeg_killed, MPEG4_FAST, "176x144", nullptr, false},
    {"ffmpeg_killed_audio", writer::ffmpeg_killed, MPEG4_FAST, "176x144", nullptr, true},
    {"gstreamer_killed", writer::gstreamer_killed, nullptr, "176x144", nullptr, false},
    {"gstreamer_cut_audio", writer::gstreamer_cut, nullptr, "176x144", nullptr, true},
    {"gstreamer_header_only", writer::gstreamer_header_only, nullptr, "176x144", nullptr, false},
};

constexpr int FRAMES = 12;
constexpr long KILL_AT_BYTES = 120000;  // past GStreamer's 64 KiB write buffer

std::string source(const file_case& c) {
  std::string s = "-f lavfi -i testsrc2=size=" + std::string(c.size) + ":rate=25 ";
  if (c.audio) s += "-f lavfi -i sine=frequency=440 -c:a pcm_s16le ";
  return s;
}

// Starts `command` in the background, waits until `path` holds KILL_AT_BYTES (or the writer
// has stopped by itself), then kills the writer with SIGKILL: it never finishes the file.
command_result kill_while_writing(const std::string& command, const std::string& path) {
  std::string q = shell_quote(path);
  return run_command(command + " & p=$!; while kill -0 $p 2>/dev/null && [ $(stat -c%s " + q +
                     " 2>/dev/null || echo 0) -lt " + std::to_string(KILL_AT_BYTES) +
                     " ]; do sleep 0.05; done; kill -9 $p 2>/dev/null; wait $p; exit 0");
}

// Writes the case's file; "" on success, else what failed.
std::string make(const file_case& c, const std::string& path) {
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y ";
  const std::string q = shell_quote(path);
  command_result r;
  switch (c.how) {
    case writer::ffmpeg:
      return make_movie(path, c.size, FRAMES, c.options, c.audio) ? "" : "ffmpeg failed";
    case writer::mp4_copy:
      r = run_command(ffmpeg + source(c) + "-frames:v " + std::to_string(FRAMES) + " " + c.options +
                      " " + q + ".mp4 && " + ffmpeg + "-i " + q + ".mp4 -c copy " + q);
      break;
    case writer::ffmpeg_pipe:
      r = run_command(ffmpeg + source(c) + "-frames:v 64 -shortest " + c.options + " -f avi - > " +
                      q);
      break;
    case writer::ffmpeg_killed:
      r = kill_while_writing(ffmpeg + "-re " + source(c) + c.options + " -flush_packets 1 " + q,
                             path);
      break;
    case writer::gstreamer_killed: {
      std::string pipeline =
          "gst-launch-1.0 -q avimux name=mux ! filesink location=" + q +
          " videotestsrc ! video/x-raw,width=176,height=144,framerate=25/1 ! avenc_mpeg4 ! "
          "queue ! mux.";
      if (c.audio)
        pipeline += " audiotestsrc ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! queue ! mux.";
      r = kill_while_writing(pipeline, path);
      break;
    }
    case writer::gstreamer_cut:
    case writer::gstreamer_header_only: {
      std::string pipeline =
          "gst-launch-1.0 -q avimux name=mux ! filesink location=" + q +
          " videotestsrc num-buffers=40 ! video/x-raw,width=176,height=144,framerate=25/1 ! "
          "avenc_mpeg4 ! queue ! mux.";
      if (c.audio)
        pipeline +=
            " audiotestsrc num-buffers=40 ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! "
            "queue ! mux.";
      r = run_command(pipeline);
      if (r.status != 0) return "gst-launch-1.0 failed";
      std::string bytes = avi_writer::read_file(path);
      size_t movi = bytes.find("movi");
      if (movi == std::string::npos || movi < 4) return "no movi list";
      const uint32_t placeholder = 4;
      std::memcpy(&bytes[movi - 4], &placeholder, 4);
      if (c.how == writer::gstreamer_header_only) {
        // The last video chunk is the last "00db" before the index, whose entries name it too.
        size_t last_video = bytes.rfind("00db", bytes.rfind("idx1"));
        if (last_video == std::string::npos || last_video < movi) return "no video chunk";
        avi_writer::write_file(path, bytes.substr(0, last_video + 8));
        return "";
      }
      // Cut inside the last video chunk (this avimux writes the audio first, then the video).
      size_t last_video = bytes.rfind("00db");
      if (last_video == std::string::npos || last_video < movi) return "no video chunk";
      avi_writer::write_file(path, bytes.substr(0, last_video + 20));
      return "";
    }
  }
  return r.status == 0 ? "" : "the writer failed";
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The file's video chunks ("00dc", "00db") that lie wholly inside it, walked from the start
// of the movie data as a reader without index does; and where the last of them ends. A chunk
// whose header the file holds but whose data it cuts reaches the codec too, with the bytes
// the file holds: with none, it is an empty packet, which repeats the last picture.
struct complete_chunks {
  int count = 0;
  int packets = 0;  // count, and the cut chunk behind them
  size_t end = 0;
};
complete_chunks video_chunks_of(const std::string& b) {
  complete_chunks out;
  size_t p = b.find("movi");
  if (p == std::string::npos) return out;
  for (p += 4; p + 8 <= b.size();) {
    const std::string id = b.substr(p, 4);
    const uint64_t length = le32(b, p + 4);
    if (id == "LIST") {  // a "rec " list: its chunks follow
      p += 12;
      continue;
    }
    const bool video = id == "00dc" || id == "00db";
    if (id == "idx1") break;
    if (p + 8 + length > b.size()) {
      if (video) ++out.packets;
      break;
    }
    if (video) {
      ++out.packets;
      ++out.count;
      out.end = p + 8 + length;
    }
    p += 8 + length + (length & 1);
  }
  return out;
}

// The video's depth: biBitCount of the first format chunk (the video stream's in these files).
int bit_count_of(const std::string& b) {
  size_t strf = b.find("strf");
  if (strf == std::string::npos || strf + 8 + 16 > b.size()) return 0;
  uint16_t bits = 0;
  std::memcpy(&bits, b.data() + strf + 8 + 14, 2);
  return bits;
}

class AnyDecodable : public ::testing::TestWithParam<file_case> {
 protected:
  scoped_temp_dir dir;
};

TEST_P(AnyDecodable, PlaysEveryCompleteChunkAndEndsOnFfmpegsLastFrame) {
  const file_case& c = GetParam();
  const std::string movie = dir.file("movie.avi");
  ASSERT_EQ(make(c, movie), "");
  std::string bytes = avi_writer::read_file(movie);
  if (c.how == writer::ffmpeg_killed || c.how == writer::gstreamer_killed) {
    ASSERT_GE(long(bytes.size()), KILL_AT_BYTES) << "the writer stopped by itself";
  }
  if (c.retag) {
    ASSERT_TRUE(
        set_video_fourcc(bytes, mmioFOURCC(c.retag[0], c.retag[1], c.retag[2], c.retag[3])));
    avi_writer::write_file(movie, bytes);
  }
  const complete_chunks chunks = video_chunks_of(bytes);
  ASSERT_GT(chunks.count, 0);
  const int bits = bit_count_of(bytes);
  ASSERT_TRUE(bits == 16 || bits == 24) << bits;

  player_run run = run_player(dir.path().string(), {movie});
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << run.stderr_text;
  EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
  EXPECT_TRUE(showed_last_of(run, chunks.packets));

  // ffmpeg decodes the complete chunks: a chunk cut by the end of the file is none of them,
  // and an empty packet changes no picture.
  const std::string reference = dir.file("reference.avi");
  avi_writer::write_file(reference, bytes.substr(0, chunks.end));
  std::string expected = ffmpeg_last_frame(reference, bits == 16 ? "rgb565le" : "bgr24");
  if (bits == 24) expected = as_565_screen(expected);
  ASSERT_GT(expected.size(), 100u);
  EXPECT_TRUE(run.dump == expected) << "screen dump differs from ffmpeg's last frame ("
                                    << run.dump.size() << " vs " << expected.size() << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(Files, AnyDecodable, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What the player refuses for a reason of its own stays refused with the same line, though
// a module would decode it: the depth rule, the lower-case "divx", and a FOURCC no module
// decodes.
struct refusal_case {
  const char* name;
  const char* options;
  const char* retag;
  const char* line;
};
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

const refusal_case refusals[] = {
    {"ffvhuff_12_bits", "-c:v ffvhuff", nullptr, "Can't play this video file with 12bpp.\n"},
    {"palettized_8_bits", "-c:v rawvideo -pix_fmt pal8", nullptr,
     "Can't play this video file with 8bpp.\n"},
    {"rgb_32_bits", "-c:v rawvideo -pix_fmt bgra", nullptr,
     "Can't play this video file with 32bpp.\n"},
    {"lower_case_divx", "-c:v mpeg4 -vtag divx", nullptr, "Not supported video format :(\n"},
    {"nothing_decodes", "-c:v mpeg4", "Zq42",
     "UNKNOWN video codec: Zq42 (0x3234715A)\n"
     "If you know this video format and codec, you can edit codecs in the source!\n"
     "Please contact the author, send this movie to be supported by future version.\n"
     "win32 video codec: '(null)' \n"},
};

class StillRefused : public ::testing::TestWithParam<refusal_case> {
 protected:
  scoped_temp_dir dir;
};

TEST_P(StillRefused, WithTheSameLine) {
  const refusal_case& c = GetParam();
  const std::string movie = dir.file("movie.avi");
  ASSERT_TRUE(make_movie(movie, "176x144", 3, c.options, false));
  if (c.retag) {
    std::string bytes = avi_writer::read_file(movie);
    ASSERT_TRUE(
        set_video_fourcc(bytes, mmioFOURCC(c.retag[0], c.retag[1], c.retag[2], c.retag[3])));
    avi_writer::write_file(movie, bytes);
  }
  player_run run = run_player(dir.path().string(), {movie});
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find(c.line), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("Successfully loaded codec"), std::string::npos) << run.log;
  EXPECT_EQ(run.frames_shown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, StillRefused, ::testing::ValuesIn(refusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
