// Pictures that declare their colours (a BT.709 matrix, full range without a "J" pixel
// format) convert as ffmpeg converts them: every picture the module hands out equals ffmpeg's
// decode converted to the same layout, at 16 and 24 bits, on one decoding thread and on
// four, small and in bands (640 x 480 is converted in bands of rows on the module's workers).
#include <gtest/gtest.h>

#include <string>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "dib_compare.h"
#include "ffmpeg_tool.h"
#include "temp_dir.h"

namespace {

struct colour_case {
  const char* name;
  const char* options;  // ffmpeg's video output options
  int width;
  int height;
};
void PrintTo(const colour_case& c, std::ostream* os) { *os << c.name; }

#define BT709 " -colorspace bt709 -color_primaries bt709 -color_trc bt709"
#define FULL " -color_range pc"
#define X264 "-c:v libx264 -bf 2 -pix_fmt yuv420p"
#define MPEG2 "-c:v mpeg2video -bf 2 -pix_fmt yuv420p"
#define VP9 "-c:v libvpx-vp9 -b:v 400k -pix_fmt yuv420p"
#define AV1 "-c:v libaom-av1 -cpu-used 8 -b:v 400k -pix_fmt yuv420p"

// MPEG-2 cannot say full range; x264's full range comes out as a "J" format, the others' as
// plain yuv420p tagged full range.
const colour_case cases[] = {
    {"h264_bt709_176x144", X264 BT709, 176, 144},
    {"h264_bt709_640x480", X264 BT709, 640, 480},
    {"h264_full_range_176x144", X264 FULL, 176, 144},
    {"mpeg2_bt709_176x144", MPEG2 BT709, 176, 144},
    {"mpeg2_bt709_640x480", MPEG2 BT709, 640, 480},
    {"vp9_bt709_175x97", VP9 BT709, 175, 97},
    {"vp9_full_range_176x144", VP9 FULL, 176, 144},
    {"vp9_full_range_640x480", VP9 FULL, 640, 480},
    {"av1_bt709_176x144", AV1 BT709, 176, 144},
    {"av1_full_range_175x97", AV1 FULL, 175, 97},
    {"av1_bt709_full_range_640x480", AV1 BT709 FULL, 640, 480},
};

struct output_case {
  int bit_count;
  const char* pix_fmt;  // ffmpeg's name for the same layout
  int bytes_per_pixel;
};
const output_case outputs[] = {{16, "rgb565le", 2}, {24, "bgr24", 3}};

constexpr int FRAMES = 8;

class DeclaredColours : public ::testing::TestWithParam<colour_case> {
 protected:
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
};

TEST_P(DeclaredColours, EveryPictureEqualsFfmpegs) {
  const colour_case& c = GetParam();
  ASSERT_TRUE(make_changing_avi(path, c.width, c.height, FRAMES, c.options));
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  ASSERT_EQ(track.packets.size(), size_t(FRAMES));
  for (const output_case& out : outputs) {
    std::vector<std::string> reference =
        ffmpeg_reference_frames(path, out.pix_fmt, c.width, c.height, out.bytes_per_pixel);
    ASSERT_EQ(reference.size(), size_t(FRAMES));
    for (const char* threads : THREAD_SETTINGS) {
      SCOPED_TRACE(std::string("output ") + out.pix_fmt + ", decoding threads " + threads);
      scoped_codec_threads thread_setting(threads);
      codec_session codec("vfw-avcodec.so", track.format, out.bit_count, 0, track.format_extra);
      ASSERT_NE(codec.id, 0u);
      ASSERT_EQ(codec.start_result, ICERR_OK);
      size_t shown = 0;
      codec_session::play_result played = codec.play(track.packets, [&](const std::string& call) {
        ASSERT_LT(shown, reference.size()) << "more pictures than packets, at " << call;
        EXPECT_EQ(dib_difference(codec.picture(), codec.stride(), reference[shown], c.width,
                                 c.height, out.bytes_per_pixel),
                  "")
            << "picture " << shown << ", from " << call;
        ++shown;
      });
      EXPECT_EQ(played.errors, 0);
      EXPECT_EQ(shown, reference.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TaggedStreams, DeclaredColours, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
