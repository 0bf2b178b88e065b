// The real module decodes movies that ffmpeg and GStreamer made, and every picture it hands
// out, in the DIB layout, equals ffmpeg's own decode of the same file converted to the same
// pixel format, in display order: pictures a reordering decoder, or one decoding on several
// threads, holds back come out of the end-of-stream calls, so there are as many pictures as
// packets. Each case runs with the decoder on one thread and on four.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "avi_patch.h"
#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "dib_compare.h"
#include "ffmpeg_tool.h"
#include "gstreamer_movie.h"
#include "temp_dir.h"

namespace {

enum class maker { ffmpeg, gstreamer };

struct movie_case {
  const char* name;
  const char* encoder;      // ffmpeg's encoder, or GStreamer's encoder element and properties
  const char* options;      // ffmpeg output options
  const char* fourcc;       // biCompression the writer puts in the file
  const char* module_file;  // the codec file the player would load for it
  int width;
  int height;
  int held = 0;                 // pictures the decoder holds back (ICERR_DONTDRAW answers)
  int frames = 12;              // Cinepak encodes big pictures slowly
  bool codec_data = false;      // the format carries codec data after its 40-byte header
  const char* retag = nullptr;  // FOURCC written into the file over the writer's
  maker made_by = maker::ffmpeg;
};

struct output_case {
  const char* name;
  int bit_count;
  DWORD compression;
  const char* pix_fmt;  // ffmpeg's name for the same layout
  int bytes_per_pixel;
  bool label_after_begin = false;  // started as 16-bit BI_RGB, the label set only afterwards
};

// Sizes: 175 wide pads rows at 16 and 24 bits; 321 x 241 also has an odd height, which
// takes libswscale's general path instead of its special 4:2:0 converter. Cinepak only
// encodes multiples of 4. Rows of a multiple of 16 pixels (176, 320) are written straight
// into the DIB; other rows go through the scratch block a few dozen rows at a time (several
// blocks a picture, the last one short). Pictures of 256 K pixels and more are converted on
// several threads (when the machine has the cores), in bands of rows: 640 x 480 straight into
// the DIB, 650 x 482 through a scratch block per band.
//
// ASV keeps its quantiser in the codec data after the format's header, so each quantiser decodes
// right only with that data. B-frames make the MPEG-4 and MPEG-2 decoders hold one picture back,
// x264's (with B-pyramids) two; a long GOP has one key frame only. ffmpeg refuses to write the tag
// VCR2 (ATI's MPEG-2) itself, so its MPEG-2 movie is retagged; libavcodec swaps the chroma planes
// of VCR2 data, so the tag matters to the reference decode too.
const movie_case movies[] = {
    {"msmpeg4v2_175x96", "msmpeg4v2", "-g 6", "MP42", "mpg4c32.dll", 175, 96},
    {"msmpeg4v2_321x241", "msmpeg4v2", "-g 6", "MP42", "mpg4c32.dll", 321, 241},
    {"msmpeg4v3_175x96", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 175, 96},
    {"msmpeg4v3_321x241", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 321, 241},
    {"mpeg4_divx_175x96", "mpeg4", "-vtag DIVX -g 6", "DIVX", "DivX.dll", 175, 96},
    {"mpeg4_divx_321x241", "mpeg4", "-vtag DIVX -g 6", "DIVX", "DivX.dll", 321, 241},
    {"mpeg4_bf1_175x96", "mpeg4", "-vtag DIVX -bf 1 -g 6", "DIVX", "DivX.dll", 175, 96, 1},
    {"mpeg4_bf2_321x241", "mpeg4", "-vtag DIVX -bf 2 -g 12", "DIVX", "DivX.dll", 321, 241, 1},
    {"mpeg4_bf2_long_gop_176x144", "mpeg4", "-vtag DIVX -bf 2 -g 250", "DIVX", "DivX.dll", 176, 144,
     1, 40},
    {"xvid_bf2_long_gop_321x241", "mpeg4", "-vtag XVID -bf 2 -g 250", "XVID", "xvidvfw.dll", 321,
     241, 1, 40},
    {"h264_bf3_long_gop_320x240", "libx264", "-bf 3 -g 250 -pix_fmt yuv420p", "H264", "x264vfw.dll",
     320, 240, 2, 40},
    {"h264_bf0_176x144", "libx264", "-bf 0 -g 12 -pix_fmt yuv420p", "H264", "x264vfw.dll", 176, 144,
     0, 30},
    {"gstreamer_mpeg4_bf2_176x144", "avenc_mpeg4 max-bframes=2 gop-size=250", "", "DIVX",
     "DivX.dll", 176, 144, 1, 40, false, nullptr, maker::gstreamer},
    {"vcr2_bf2_320x240", "mpeg2video", "-bf 2 -g 12", "mpg2", "ativcr2.dll", 320, 240, 1, 20, false,
     "VCR2"},
    {"vcr2_bf1_176x144", "mpeg2video", "-bf 1 -g 250", "mpg2", "ativcr2.dll", 176, 144, 1, 20,
     false, "VCR2"},
    {"mjpeg_175x96", "mjpeg", "", "MJPG", "M3JPEG32.dll", 175, 96},
    {"mjpeg_321x241", "mjpeg", "", "MJPG", "M3JPEG32.dll", 321, 241},
    {"cinepak_180x120", "cinepak", "", "cvid", "iccvid.dll", 180, 120},
    {"msmpeg4v3_176x96", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 176, 96},
    {"mjpeg_320x241", "mjpeg", "", "MJPG", "M3JPEG32.dll", 320, 241},
    {"cinepak_176x120", "cinepak", "", "cvid", "iccvid.dll", 176, 120},
    {"asv1_q2_175x96", "asv1", "-q:v 2", "ASV1", "asusasvd.dll", 175, 96, 0, 12, true},
    {"asv1_q10_321x241", "asv1", "-q:v 10", "ASV1", "asusasvd.dll", 321, 241, 0, 12, true},
    {"asv1_q31_33x17", "asv1", "-q:v 31", "ASV1", "asusasvd.dll", 33, 17, 0, 12, true},
    {"asv2_q2_321x241", "asv2", "-q:v 2", "ASV2", "asusasv2.dll", 321, 241, 0, 12, true},
    {"asv2_q10_175x96", "asv2", "-q:v 10", "ASV2", "asusasv2.dll", 175, 96, 0, 12, true},
    {"asv2_q31_33x17", "asv2", "-q:v 31", "ASV2", "asusasv2.dll", 33, 17, 0, 12, true},
    {"msmpeg4v3_640x480", "msmpeg4", "-g 6", "MP43", "divxc32.dll", 640, 480},
    {"mjpeg_650x482", "mjpeg", "", "MJPG", "M3JPEG32.dll", 650, 482},
    {"cinepak_640x480", "cinepak", "", "cvid", "iccvid.dll", 640, 480, 0, 3},
};

const output_case rgb16 = {"rgb565", 16, 0, "rgb565le", 2};
const output_case rgb24 = {"bgr24", 24, 0, "bgr24", 3};
const output_case rgb32 = {"bgra", 32, 0, "bgra", 4};
const output_case yuy2 = {"yuy2", 16, mmioFOURCC('Y', 'U', 'Y', '2'), "yuyv422", 2};
// The player's order for codecs it marks as needing it: QUERY and BEGIN see the codec's own
// 16-bit label, the frames ask for YUY2.
const output_case yuy2_late = {"yuy2_after_begin", 16, mmioFOURCC('Y', 'U', 'Y', '2'),
                               "yuyv422",          2,  true};

DWORD fourcc_of(const char* four) { return mmioFOURCC(four[0], four[1], four[2], four[3]); }

std::string make_movie(const movie_case& movie, const std::string& path) {
  if (movie.made_by == maker::gstreamer)
    return make_gstreamer_movie(path, movie.encoder, movie.width, movie.height, movie.frames);
  return make_test_avi(path, movie.encoder, movie.width, movie.height, movie.frames, movie.options)
             ? ""
             : "ffmpeg failed";
}

void expect_decode_matches_ffmpeg(const movie_case& movie, const output_case& out,
                                  const std::string& threads) {
  scoped_codec_threads thread_setting(threads);
  scoped_temp_dir dir;
  const std::string path = dir.file("movie.avi");
  ASSERT_EQ(make_movie(movie, path), "");
  std::string file = avi_writer::read_file(path);
  ASSERT_EQ(avi_reader::read_video_track(file).format.biCompression, fourcc_of(movie.fourcc));
  if (movie.retag) {
    ASSERT_TRUE(set_video_fourcc(file, fourcc_of(movie.retag)));
    avi_writer::write_file(path, file);
  }
  avi_reader::video_track track = avi_reader::read_video_track(file);
  ASSERT_EQ(track.format.biWidth, movie.width);
  ASSERT_EQ(track.format.biHeight, movie.height);
  ASSERT_EQ(track.format.biSize, 40 + track.format_extra.size());
  ASSERT_EQ(!track.format_extra.empty(), movie.codec_data);
  std::vector<std::string> reference =
      ffmpeg_reference_frames(path, out.pix_fmt, movie.width, movie.height, out.bytes_per_pixel);
  ASSERT_EQ(reference.size(), track.packets.size()) << "ffmpeg and the file disagree on frames";
  ASSERT_FALSE(reference.empty());

  codec_session codec(movie.module_file, track.format, out.bit_count,
                      out.label_after_begin ? 0 : out.compression, track.format_extra);
  ASSERT_NE(codec.id, 0u);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  codec.output.biCompression = out.compression;
  size_t shown = 0;
  codec_session::play_result played = codec.play(track.packets, [&](const std::string& call) {
    ASSERT_LT(shown, reference.size()) << "more pictures than packets, at " << call;
    EXPECT_EQ(dib_difference(codec.picture(), codec.stride(), reference[shown], movie.width,
                             movie.height, out.bytes_per_pixel),
              "")
        << "picture " << shown << ", from " << call;
    ++shown;
  });
  EXPECT_EQ(played.errors, 0);
  // On four threads the decoder answers three packets later: three pictures more are owed.
  int delay = threads != "1" ? threaded_delay(track.format.biCompression) : 0;
  EXPECT_EQ(played.held, movie.held + delay) << "ICERR_DONTDRAW answers";
  EXPECT_EQ(shown, reference.size());
  EXPECT_EQ(codec.end_of_stream(), ICERR_DONTDRAW) << "the decoder holds no further picture";
}

using decode_case = std::tuple<movie_case, output_case, const char*>;
class DecodeMatchesFfmpeg : public ::testing::TestWithParam<decode_case> {};

TEST_P(DecodeMatchesFfmpeg, FrameByFrame) {
  expect_decode_matches_ffmpeg(std::get<0>(GetParam()), std::get<1>(GetParam()),
                               std::get<2>(GetParam()));
}

// "msmpeg4v3_175x96_rgb565_threads4": the test's name, and how gtest prints the case.
std::string name_of(const decode_case& c) {
  return std::string(std::get<0>(c).name) + "_" + std::get<1>(c).name + "_threads" + std::get<2>(c);
}
void PrintTo(const decode_case& c, std::ostream* os) { *os << name_of(c); }
std::string case_name(const ::testing::TestParamInfo<decode_case>& info) {
  return name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(EveryEncodableCodec, DecodeMatchesFfmpeg,
                         ::testing::Combine(::testing::ValuesIn(movies),
                                            ::testing::Values(rgb16, rgb24),
                                            ::testing::ValuesIn(THREAD_SETTINGS)),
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
                                            ::testing::Values(rgb32, yuy2, yuy2_late),
                                            ::testing::Values("1")),
                         case_name);

}  // namespace
