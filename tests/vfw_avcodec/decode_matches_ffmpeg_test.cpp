// The real module decodes movies that ffmpeg made, and every frame, in the DIB layout, equals
// ffmpeg's own decode of the same file converted to the same pixel format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "dib_compare.h"
#include "ffmpeg_tool.h"
#include "temp_dir.h"

namespace {

struct movie_case {
  const char* name;
  const char* encoder;
  const char* options;      // ffmpeg output options
  const char* fourcc;       // biCompression ffmpeg writes
  const char* module_file;  // the codec file the player would load for it
  int width;
  int height;
  int expected_extra = -1;  // first byte of the codec data after the format, -1: not checked
  int frames = 12;          // Cinepak encodes big pictures slowly
};

struct output_case {
  const char* name;
  int bit_count;
  DWORD compression;
  const char* pix_fmt;  // ffmpeg's name for the same layout
  int bytes_per_pixel;
  bool label_after_begin = false;  // started as 16-bit BI_RGB, the label set only afterwards
};

// The player hands the codec only the 40-byte stream format, never the codec data stored after
// it. ASV keeps its quantiser there, so the ASV movies are encoded at the quantiser the decoder
// assumes without that data (6 for ASV1, 10 for ASV2); expected_extra checks it.
//
// Sizes: 175 wide pads rows at 16 and 24 bits; 321 x 241 also has an odd height, which
// takes libswscale's general path instead of its special 4:2:0 converter. Cinepak only
// encodes multiples of 4. Rows of a multiple of 16 pixels (176, 320) are written straight
// into the DIB rather than through the scratch picture. Pictures of 256 K pixels and more are
// converted on several threads (when the machine has the cores), in bands of rows: 640 x 480
// straight into the DIB, 650 x 482 through the scratch picture.
const movie_case movies[] = {
    {"msmpeg4v2_175x96", "msmpeg4v2", "-g 6", "MP42", "mpg4c32.dll", 175, 96},
    {"msmpeg4v2_321x241", "msmpeg4v2", "-g 6", "MP42", "mpg4c32.dll", 321, 241},
    {"msmpeg4v3_175x96", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 175, 96},
    {"msmpeg4v3_321x241", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 321, 241},
    {"mpeg4_divx_175x96", "mpeg4", "-vtag DIVX -g 6", "DIVX", "DivX.dll", 175, 96},
    {"mpeg4_divx_321x241", "mpeg4", "-vtag DIVX -g 6", "DIVX", "DivX.dll", 321, 241},
    {"mjpeg_175x96", "mjpeg", "", "MJPG", "M3JPEG32.dll", 175, 96},
    {"mjpeg_321x241", "mjpeg", "", "MJPG", "M3JPEG32.dll", 321, 241},
    {"cinepak_180x120", "cinepak", "", "cvid", "iccvid.dll", 180, 120},
    {"msmpeg4v3_176x96", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 176, 96},
    {"mjpeg_320x241", "mjpeg", "", "MJPG", "M3JPEG32.dll", 320, 241},
    {"cinepak_176x120", "cinepak", "", "cvid", "iccvid.dll", 176, 120},
    {"asv1_175x96", "asv1", "-global_quality 680", "ASV1", "asusasvd.dll", 175, 96, 6},
    {"asv1_321x241", "asv1", "-global_quality 680", "ASV1", "asusasvd.dll", 321, 241, 6},
    {"asv2_175x96", "asv2", "-global_quality 820", "ASV2", "asusasv2.dll", 175, 96, 10},
    {"asv2_321x241", "asv2", "-global_quality 820", "ASV2", "asusasv2.dll", 321, 241, 10},
    {"msmpeg4v3_640x480", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 640, 480},
    {"mjpeg_650x482", "mjpeg", "", "MJPG", "M3JPEG32.dll", 650, 482},
    {"cinepak_640x480", "cinepak", "", "cvid", "iccvid.dll", 640, 480, -1, 3},
};

// Test names say which case failed; gtest need not print the records byte by byte.
void PrintTo(const movie_case& m, std::ostream* os) { *os << m.name; }
void PrintTo(const output_case& o, std::ostream* os) { *os << o.name; }

const output_case rgb16 = {"rgb565", 16, 0, "rgb565le", 2};
const output_case rgb24 = {"bgr24", 24, 0, "bgr24", 3};
const output_case rgb32 = {"bgra", 32, 0, "bgra", 4};
const output_case yuy2 = {"yuy2", 16, mmioFOURCC('Y', 'U', 'Y', '2'), "yuyv422", 2};
// The player's order for codecs it marks as needing it: QUERY and BEGIN see the codec's own
// 16-bit label, the frames ask for YUY2.
const output_case yuy2_late = {"yuy2_after_begin", 16, mmioFOURCC('Y', 'U', 'Y', '2'),
                               "yuyv422",          2,  true};

DWORD fourcc_of(const char* four) { return mmioFOURCC(four[0], four[1], four[2], four[3]); }

void expect_decode_matches_ffmpeg(const movie_case& movie, const output_case& out) {
  scoped_temp_dir dir;
  const std::string path = dir.file("movie.avi");
  ASSERT_TRUE(make_test_avi(path, movie.encoder, movie.width, movie.height, movie.frames,
                            movie.options));
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  ASSERT_EQ(track.format.biCompression, fourcc_of(movie.fourcc));
  ASSERT_EQ(track.format.biWidth, movie.width);
  ASSERT_EQ(track.format.biHeight, movie.height);
  if (movie.expected_extra >= 0) {
    ASSERT_FALSE(track.format_extra.empty());
    ASSERT_EQ(uint8_t(track.format_extra[0]), movie.expected_extra);
    ASSERT_GT(track.format.biSize, 40u);  // the codec must still read only the 40 bytes it gets
  }
  std::vector<std::string> reference =
      ffmpeg_reference_frames(path, out.pix_fmt, movie.width, movie.height, out.bytes_per_pixel);
  ASSERT_EQ(reference.size(), track.packets.size()) << "ffmpeg and the file disagree on frames";
  ASSERT_FALSE(reference.empty());

  codec_session codec(movie.module_file, track.format, out.bit_count,
                      out.label_after_begin ? 0 : out.compression);
  ASSERT_NE(codec.id, 0u);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  codec.output.biCompression = out.compression;
  for (size_t i = 0; i < track.packets.size(); ++i) {
    ASSERT_EQ(codec.decompress(track.packets[i]), ICERR_OK) << "frame " << i;
    EXPECT_EQ(dib_difference(codec.picture(), codec.stride(), reference[i], movie.width,
                             movie.height, out.bytes_per_pixel),
              "")
        << "frame " << i;
  }
}

class DecodeMatchesFfmpeg : public ::testing::TestWithParam<std::tuple<movie_case, output_case>> {};

TEST_P(DecodeMatchesFfmpeg, FrameByFrame) {
  expect_decode_matches_ffmpeg(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<movie_case, output_case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryEncodableCodec, DecodeMatchesFfmpeg,
                         ::testing::Combine(::testing::ValuesIn(movies),
                                            ::testing::Values(rgb16, rgb24)),
                         case_name);

// The other two output layouts, on a codec whose pictures are 4:2:0 and one that is RGB.
const movie_case even_movies[] = {
    {"msmpeg4v3_176x97", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 176, 97},
    {"mjpeg_322x240", "mjpeg", "", "MJPG", "M3JPEG32.dll", 322, 240},
    {"cinepak_180x120", "cinepak", "", "cvid", "iccvid.dll", 180, 120},
    {"msmpeg4v3_176x96", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 176, 96},
    {"mjpeg_320x241", "mjpeg", "", "MJPG", "M3JPEG32.dll", 320, 241},
    {"cinepak_176x120", "cinepak", "", "cvid", "iccvid.dll", 176, 120},
};
INSTANTIATE_TEST_SUITE_P(OtherLayouts, DecodeMatchesFfmpeg,
                         ::testing::Combine(::testing::ValuesIn(even_movies),
                                            ::testing::Values(rgb32, yuy2, yuy2_late)),
                         case_name);

}  // namespace
