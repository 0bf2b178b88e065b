// The classic AVI video formats that ffmpeg writes: for each, the codec module hands out one
// picture per packet, equal to ffmpeg's own decode frame by frame at 16 and 24 bits, with the
// decoder on one thread and on several, and the real player, headless, shows every frame and
// ends on ffmpeg's last frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "dib_compare.h"
#include "ffmpeg_tool.h"
#include "player_run.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace {

struct format_case {
  const char* name;
  const char* options;  // ffmpeg's video output options
  const char* fourcc;   // biCompression of the file; "" for uncompressed RGB (BI_RGB, 0)
  int width;
  int height;
  int bits;  // biBitCount of the file
  // libswscale reads the pixel past the end of each row of this decoder's pictures when it
  // makes 16-bit ones, a pixel the decoder leaves as its buffer held it: the last column of
  // a 16-bit picture depends on what the memory held before (ffmpeg's own 16-bit decode
  // differs there between thread counts), so it is not compared.
  bool edge_undefined_at_16_bits = false;
};

void PrintTo(const format_case& c, std::ostream* os) { *os << c.name; }

// Sizes: an odd width and height where the encoder allows one (rows then need padding at 16
// and 24 bits), else an even size; MS Video 1 needs multiples of 4, DV its two broadcast
// sizes, 4:2:2 HuffYUV an even width. ffmpeg writes MS Video 1 at 16 bits only, so 8-bit
// (palette) MS Video 1, which the player refuses anyway, is not made here. ffmpeg writes
// I420 and YV12 at 12 bits, a depth the player does not take: those files are refused.
const format_case formats[] = {
    {"mpeg4_XVID_175x97", "-c:v mpeg4 -vtag XVID", "XVID", 175, 97, 24},
    {"mpeg4_xvid_176x96", "-c:v mpeg4 -vtag xvid", "xvid", 176, 96, 24},
    {"mpeg4_DX50_175x97", "-c:v mpeg4 -vtag DX50", "DX50", 175, 97, 24},
    {"mpeg4_dx50_176x96", "-c:v mpeg4 -vtag dx50", "dx50", 176, 96, 24},
    {"mpeg4_FMP4_175x97", "-c:v mpeg4", "FMP4", 175, 97, 24},
    {"mpeg4_fmp4_176x96", "-c:v mpeg4 -vtag fmp4", "fmp4", 176, 96, 24},
    {"mpeg4_3IV2_175x97", "-c:v mpeg4 -vtag 3IV2", "3IV2", 175, 97, 24},
    {"mpeg4_3iv2_176x96", "-c:v mpeg4 -vtag 3iv2", "3iv2", 176, 96, 24},
    // B-frames: the decoder holds pictures back and gives them up at the end of the stream.
    {"h264_bframes_H264_176x96", "-c:v libx264 -bf 3 -pix_fmt yuv420p", "H264", 176, 96, 24},
    {"h264_bframes_x264_175x97", "-c:v libx264 -bf 3 -pix_fmt yuv444p -vtag x264", "x264", 175, 97,
     24},
    {"h264_bframes_avc1_320x240", "-c:v libx264 -bf 3 -pix_fmt yuv420p -vtag avc1", "avc1", 320,
     240, 24},
    // Without B-frames nothing is held back.
    {"h264_no_bframes_h264_175x97", "-c:v libx264 -bf 0 -pix_fmt yuv444p -vtag h264", "h264", 175,
     97, 24},
    {"msvideo1_MSVC_176x96", "-c:v msvideo1", "MSVC", 176, 96, 16},
    {"msvideo1_CRAM_180x100", "-c:v msvideo1 -vtag CRAM", "CRAM", 180, 100, 16},
    {"huffyuv_yuv422_176x96", "-c:v huffyuv -pix_fmt yuv422p", "HFYU", 176, 96, 16},
    {"huffyuv_rgb24_175x97", "-c:v huffyuv -pix_fmt rgb24", "HFYU", 175, 97, 24, true},
    {"ffv1_175x97", "-c:v ffv1 -pix_fmt yuv420p", "FFV1", 175, 97, 24},
    {"ffv1_176x96", "-c:v ffv1 -pix_fmt yuv420p", "FFV1", 176, 96, 24},
    // Slice threads: the slices of one picture decode at once.
    {"ffv1_sliced_176x96", "-c:v ffv1 -level 3 -slices 4 -pix_fmt yuv420p", "FFV1", 176, 96, 24},
    {"mpeg2_mpg2_176x96", "-c:v mpeg2video -bf 2 -vtag mpg2", "mpg2", 176, 96, 24},
    {"dv_dvsd_720x576", "-c:v dvvideo -pix_fmt yuv420p", "dvsd", 720, 576, 24},
    {"dv_DVSD_720x480",
     "-c:v dvvideo -pix_fmt yuv411p -vf setpts=N*1001/30000/TB -r 30000/1001 -vtag DVSD", "DVSD",
     720, 480, 24},
    {"zmbv_pal8_175x97", "-c:v zmbv -pix_fmt pal8", "ZMBV", 175, 97, 24},
    {"zmbv_bgr24_176x96", "-c:v zmbv -pix_fmt bgr24", "ZMBV", 176, 96, 24},
    {"rgb24_175x97", "-c:v rawvideo -pix_fmt bgr24", "", 175, 97, 24},
    {"rgb24_176x96", "-c:v rawvideo -pix_fmt bgr24", "", 176, 96, 24},
    {"rgb555_175x97", "-c:v rawvideo -pix_fmt rgb555le", "", 175, 97, 16},
    {"rgb555_176x96", "-c:v rawvideo -pix_fmt rgb555le", "", 176, 96, 16},
    {"yuy2_175x97", "-c:v rawvideo -pix_fmt yuyv422", "YUY2", 175, 97, 16},
    {"yuy2_176x96", "-c:v rawvideo -pix_fmt yuyv422", "YUY2", 176, 96, 16},
    {"uyvy_175x97", "-c:v rawvideo -pix_fmt uyvy422", "UYVY", 175, 97, 16},
    {"i420_175x97", "-c:v rawvideo -pix_fmt yuv420p", "I420", 175, 97, 12},
    {"i420_176x96", "-c:v rawvideo -pix_fmt yuv420p", "I420", 176, 96, 12},
    {"yv12_175x97", "-c:v rawvideo -pix_fmt yuv420p -vtag YV12", "YV12", 175, 97, 12},
};

constexpr int FRAMES = 12;

DWORD fourcc_of(const char* four) {
  if (!*four) return 0;
  return mmioFOURCC(four[0], four[1], four[2], four[3]);
}

// ffmpeg writes uncompressed RGB top row first, marked by a negative height. A DIB, as
// capture programs write it, has its rows bottom row first, each padded to 4 bytes, and a
// positive height: the file is rewritten that way (whether ffmpeg padded its rows or not).
void rewrite_as_dib(const std::string& path) {
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  ASSERT_LT(track.format.biHeight, 0) << "ffmpeg no longer writes RGB top row first";
  avi_writer::movie m;
  m.width = track.format.biWidth;
  m.height = -track.format.biHeight;
  m.bit_count = track.format.biBitCount;
  m.compression = m.handler = 0;
  m.audio_tag = -1;
  size_t row = size_t(m.width) * size_t(m.bit_count / 8);
  size_t padded = (row + 3) / 4 * 4;
  for (const std::string& top_down : track.packets) {
    size_t stride = top_down.size() / size_t(m.height);
    ASSERT_EQ(top_down.size() % size_t(m.height), 0u);
    ASSERT_GE(stride, row);
    std::string dib;
    for (int y = m.height - 1; y >= 0; --y)
      dib += top_down.substr(size_t(y) * stride, row) + std::string(padded - row, '\0');
    avi_writer::movie_chunk chunk;
    chunk.id = "00db";
    chunk.payload = dib;
    m.chunks.push_back(chunk);
  }
  avi_writer::write_file(path, avi_writer::build(m).bytes);
}

// The movie of a case, checked to be what the case says.
void make_case_movie(const format_case& c, const std::string& path) {
  ASSERT_TRUE(make_changing_avi(path, c.width, c.height, FRAMES, c.options));
  if (!*c.fourcc) {
    ASSERT_NO_FATAL_FAILURE(rewrite_as_dib(path));
  }
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  ASSERT_EQ(track.format.biCompression, fourcc_of(c.fourcc));
  ASSERT_EQ(track.format.biWidth, c.width);
  ASSERT_EQ(track.format.biHeight, c.height);
  ASSERT_EQ(track.format.biBitCount, c.bits);
  ASSERT_EQ(track.packets.size(), size_t(FRAMES));
}

struct output_case {
  int bit_count;
  const char* pix_fmt;  // ffmpeg's name for the same layout
  int bytes_per_pixel;
};
const output_case outputs[] = {{16, "rgb565le", 2}, {24, "bgr24", 3}};

// Zeroes the last pixel of every row, in the DIBs (2 bytes a pixel, rows `stride` apart) and
// in the top-down references alike.
void blank_last_column(std::vector<std::string>& dibs, std::vector<std::string>& references,
                       int width, int height, int stride) {
  for (std::string& dib : dibs)
    for (int y = 0; y < height; ++y) dib.replace(size_t(y * stride + (width - 1) * 2), 2, 2, '\0');
  for (std::string& ref : references)
    for (int y = 0; y < height; ++y) ref.replace(size_t((y * width + width - 1) * 2), 2, 2, '\0');
}

class ClassicFormats : public ::testing::TestWithParam<format_case> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_case_movie(GetParam(), path)); }
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
};

TEST_P(ClassicFormats, ModuleMatchesFfmpegFrameByFrame) {
  const format_case& c = GetParam();
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  for (const char* threads : THREAD_SETTINGS) {
    for (const output_case& out : outputs) {
      SCOPED_TRACE(std::string("output ") + out.pix_fmt + ", decoding threads " + threads);
      scoped_codec_threads thread_setting(threads);
      std::vector<std::string> reference =
          ffmpeg_reference_frames(path, out.pix_fmt, c.width, c.height, out.bytes_per_pixel);
      ASSERT_EQ(reference.size(), track.packets.size()) << "ffmpeg and the file disagree on frames";

      codec_session codec("vfw-avcodec.so", track.format, out.bit_count, 0, track.format_extra);
      ASSERT_NE(codec.id, 0u);
      ASSERT_EQ(codec.start_result, ICERR_OK);
      // One picture for each ICERR_OK; each ICERR_DONTDRAW owes one, which the end-of-stream
      // calls after the last packet hand out, as the player asks for them.
      std::vector<std::string> pictures;
      int owed = 0;
      auto take = [&](LRESULT rc, const std::string& what) {
        if (rc == ICERR_DONTDRAW) {
          ++owed;
          return;
        }
        ASSERT_EQ(rc, ICERR_OK) << what;
        pictures.emplace_back(reinterpret_cast<const char*>(codec.picture()),
                              size_t(codec.stride()) * size_t(c.height));
      };
      for (size_t i = 0; i < track.packets.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(
            take(codec.decompress(track.packets[i]), "packet " + std::to_string(i)));
      if (std::string(threads) != "1") {
        EXPECT_GE(owed, threaded_delay(track.format.biCompression))
            << "the decoder answered as if on one thread";
      }
      for (int held = owed; held > 0; --held) {
        LRESULT rc = codec.end_of_stream();
        ASSERT_EQ(rc, ICERR_OK) << "end of stream, " << held << " pictures owed";
        ASSERT_NO_FATAL_FAILURE(take(rc, "end of stream"));
      }
      ASSERT_EQ(pictures.size(), reference.size());
      if (c.edge_undefined_at_16_bits && out.bit_count == 16)
        blank_last_column(pictures, reference, c.width, c.height, codec.stride());
      for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(
            dib_difference(reinterpret_cast<const uint8_t*>(pictures[i].data()), codec.stride(),
                           reference[i], c.width, c.height, out.bytes_per_pixel),
            "")
            << "picture " << i;
    }
  }
}

// A picture of 5-6-5 pixels (little-endian) or of B, G, R bytes as R, G, B bytes, each
// channel widened to 8 bits as the screen dump does it.
std::string as_rgb24(const std::string& picture, int bit_count) {
  std::string rgb;
  if (bit_count == 24) {
    for (size_t i = 0; i + 2 < picture.size(); i += 3)
      rgb += {picture[i + 2], picture[i + 1], picture[i]};
    return rgb;
  }
  for (size_t i = 0; i + 1 < picture.size(); i += 2) {
    unsigned v = uint8_t(picture[i]) | unsigned(uint8_t(picture[i + 1])) << 8;
    unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    rgb += {char(r << 3 | r >> 2), char(g << 2 | g >> 4), char(b << 3 | b >> 2)};
  }
  return rgb;
}

// Peak signal-to-noise ratio in dB of two pictures of 8-bit samples of the same size.
double psnr(const std::string& a, const std::string& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    squares += d * d;
  }
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

TEST_P(ClassicFormats, PlayerShowsEveryFrameEndingOnFfmpegsLast) {
  const format_case& c = GetParam();
  player_run run = run_player(dir.path().string(), {path});
  if (c.bits != 16 && c.bits != 24) {
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("Can't play this video file with " + std::to_string(c.bits) + "bpp.\n"),
              std::string::npos)
        << run.log;
    return;
  }
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.log.find("Error"), std::string::npos) << run.log;
  EXPECT_TRUE(showed_last_of(run, FRAMES));

  // The 16-bit screen against ffmpeg's last frame in the layout the player asked of the codec.
  const output_case& out = outputs[c.bits == 16 ? 0 : 1];
  std::vector<std::string> frames =
      ffmpeg_reference_frames(path, out.pix_fmt, c.width, c.height, out.bytes_per_pixel);
  ASSERT_FALSE(frames.empty());
  std::string header =
      "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
  ASSERT_EQ(run.dump.compare(0, header.size(), header), 0) << "no screen dump of the video's size";
  std::string screen = run.dump.substr(header.size());
  std::string expected = as_rgb24(frames.back(), out.bit_count);
  ASSERT_EQ(screen.size(), expected.size());
  EXPECT_GE(psnr(screen, expected), 30.0);
}

std::string case_name(const ::testing::TestParamInfo<format_case>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AsFfmpegWritesThem, ClassicFormats, ::testing::ValuesIn(formats),
                         case_name);

}  // namespace
