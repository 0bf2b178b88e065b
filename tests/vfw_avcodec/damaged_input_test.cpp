// Packets a damaged file can hand the codec: cut short, random, empty, or of a size other than
// the stream declares. The codec answers with a code (or shows the last picture again), never
// writes past the output format and decodes good packets afterwards; in a stream whose
// decoder reorders frames, the pictures it still hands out stay in order. The sanitizer
// build checks every read and write.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "avi_patch.h"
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
  const char* module_file;
};

const movie_case movies[] = {
    {"msmpeg4v2", "msmpeg4v2", "mpg4c32.dll"},
    {"msmpeg4v3", "msmpeg4", "divxc32.dll"},
    {"mpeg4", "mpeg4 -vtag DIVX", "DivX.dll"},
    {"mjpeg", "mjpeg", "M3JPEG32.dll"},
    {"cinepak", "cinepak", "iccvid.dll"},
    {"asv1", "asv1", "asusasvd.dll"},
    {"asv2", "asv2", "asusasv2.dll"},
    {"h264", "libx264 -bf 0 -pix_fmt yuv420p", "x264vfw.dll"},
    {"huffyuv", "huffyuv", "huffyuv.dll"},
};
void PrintTo(const movie_case& m, std::ostream* os) { *os << m.name; }

avi_reader::video_track make_track(const std::string& path, const std::string& encoder, int width,
                                   int height, int frames) {
  if (!make_test_avi(path, encoder, width, height, frames)) return {};
  return avi_reader::read_video_track(avi_writer::read_file(path));
}

// Reproducible damage: each case is a function of the packet it spoils.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(generator() & 0xFF);
  return s;
}
std::string flip_every_seventh_byte(std::string s) {
  for (size_t i = 3; i < s.size(); i += 7) s[i] = char(~s[i]);
  return s;
}

class DamagedPackets : public ::testing::TestWithParam<movie_case> {};

TEST_P(DamagedPackets, AnswerACodeStayInsideTheBufferAndRecover) {
  scoped_temp_dir dir;
  avi_reader::video_track track = make_track(dir.file("m.avi"), GetParam().encoder, 64, 48, 3);
  ASSERT_EQ(track.packets.size(), 3u);
  const std::string& key = track.packets[0];
  const std::string damaged[] = {
      key.substr(0, key.size() / 2),
      key.substr(0, 1),
      random_bytes(key.size(), 1),
      random_bytes(100000, 2),
      std::string(key.size(), '\0'),
      flip_every_seventh_byte(key),
      key.substr(0, 8) + random_bytes(key.size() - 8, 3),
  };
  for (int bits : {16, 24}) {
    scoped_codec_threads one_thread("1");
    codec_session codec(GetParam().module_file, track.format, bits, 0, track.format_extra);
    ASSERT_EQ(codec.start_result, ICERR_OK);
    // Damage before any picture, then after one: each call returns, guards hold.
    for (const std::string& packet : damaged) codec.decompress(packet);
    EXPECT_EQ(codec.decompress(key), ICERR_OK);
    for (const std::string& packet : damaged) {
      LRESULT rc = codec.decompress(packet);
      EXPECT_TRUE(rc == ICERR_OK || rc == ICERR_DONTDRAW || rc < 0)
          << "an error code, a picture or none: " << rc;
    }
    EXPECT_EQ(codec.decompress(key), ICERR_OK) << "a good key frame decodes after damage";
  }
  // On several threads the answers come later, but the same: codes, pictures, and a picture
  // for the good key frames at the end.
  scoped_codec_threads threads("4");
  codec_session codec(GetParam().module_file, track.format, 16, 0, track.format_extra);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  std::vector<std::string> packets(std::begin(damaged), std::end(damaged));
  packets.insert(packets.end(), {key, key, key, key});
  int pictures = 0;
  codec.play(packets, [&](const std::string&) { ++pictures; });
  EXPECT_GE(pictures, 4);
}

INSTANTIATE_TEST_SUITE_P(EveryEncodableCodec, DamagedPackets, ::testing::ValuesIn(movies),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each answer in turn, as the decoder gives them on the caller's thread (on a thread of its
// own they come one call later; the table below plays them that way too).
TEST(EmptyPackets, RepeatThePreviousPictureAndBeforeOneThereIsNothingToDraw) {
  scoped_codec_threads one_thread("1");
  scoped_temp_dir dir;
  avi_reader::video_track track = make_track(dir.file("m.avi"), "msmpeg4", 175, 96, 2);
  ASSERT_EQ(track.packets.size(), 2u);
  codec_session codec("divxc32.dll", track.format, 24);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  const size_t size = codec.output.biSizeImage;

  EXPECT_EQ(codec.decompress(""), ICERR_DONTDRAW);
  EXPECT_EQ(std::vector<uint8_t>(codec.buffer.begin(), codec.buffer.begin() + size),
            std::vector<uint8_t>(size, 0))
      << "nothing written before the first picture";

  ASSERT_EQ(codec.decompress(track.packets[0]), ICERR_OK);
  ASSERT_EQ(codec.decompress(track.packets[1]), ICERR_OK);
  std::vector<uint8_t> second(codec.buffer.begin(), codec.buffer.begin() + size);
  std::fill(codec.buffer.begin(), codec.buffer.begin() + size, 0x5A);
  EXPECT_EQ(codec.decompress(""), ICERR_OK);
  int row_bytes = 175 * 3;
  for (int y = 0; y < 96; ++y)
    ASSERT_EQ(
        memcmp(codec.picture() + y * codec.stride(), second.data() + y * codec.stride(), row_bytes),
        0)
        << "row " << y << " of the repeated picture";
}

// The pictures a session hands out, each as its DIB bytes.
std::vector<std::string> played_pictures(codec_session& codec,
                                         const std::vector<std::string>& packets,
                                         codec_session::play_result* result = nullptr) {
  std::vector<std::string> pictures;
  codec_session::play_result r = codec.play(packets, [&](const std::string&) {
    pictures.emplace_back(reinterpret_cast<const char*>(codec.picture()), codec.output.biSizeImage);
  });
  if (result) *result = r;
  return pictures;
}

// An empty chunk shows the picture handed out last again (nothing before the first) and
// leaves the pictures the decoder holds where they are: the decoder is not drained, so the
// pictures after it come in order and the end-of-stream calls still deliver the last ones.
// On several threads, or one packet ahead on a thread of its own, the answers come later but
// the pictures are the same, in the same order.
TEST(EmptyPackets, RepeatTheLastPictureHandedOutAndNeverDrainTheDecoder) {
  struct stream_case {
    const char* name;
    const char* encoder;
    const char* module_file;
    size_t delay;  // pictures the decoder holds back on one thread
  } cases[] = {
      {"mpeg4 with B-frames", "mpeg4 -vtag DIVX -bf 2 -g 12", "DivX.dll", 1},
      {"mpeg4 without B-frames", "mpeg4 -vtag DIVX -g 12", "DivX.dll", 0},
      {"H.264 with B-pyramids", "libx264 -bf 3 -pix_fmt yuv420p", "x264vfw.dll", 2},
      {"MS MPEG-4 v3, one packet ahead", "msmpeg4", "divxc32.dll", 0},
  };
  scoped_temp_dir dir;
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    avi_reader::video_track track = make_track(dir.file("m.avi"), c.encoder, 64, 48, 8);
    ASSERT_EQ(track.packets.size(), 8u);
    std::vector<std::string> expected;
    {
      scoped_codec_threads one_thread("1");
      codec_session plain(c.module_file, track.format, 24);
      expected = played_pictures(plain, track.packets);
    }
    ASSERT_EQ(expected.size(), 8u);

    // Empty chunks after packets 0 and 3: each repeats the picture the packets before it
    // handed out last on one thread; before any picture it shows nothing.
    std::vector<std::string> with_empty, want;
    size_t lost = 0;
    for (size_t i = 0; i < track.packets.size(); ++i) {
      with_empty.push_back(track.packets[i]);
      if (i != 0 && i != 3) continue;
      with_empty.push_back("");
      size_t handed_out = i + 1 > c.delay ? i + 1 - c.delay : 0;
      if (handed_out == 0) ++lost;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      want.push_back(expected[i]);
      for (size_t after : {size_t(0), size_t(3)})
        if (after + 1 > c.delay && i == after - c.delay) want.push_back(expected[i]);
    }
    ASSERT_EQ(want.size(), with_empty.size() - lost);
    for (const char* threads : THREAD_SETTINGS) {
      SCOPED_TRACE(std::string("decoding threads ") + threads);
      scoped_codec_threads setting(threads);
      codec_session codec(c.module_file, track.format, 24);
      codec_session::play_result result;
      std::vector<std::string> pictures = played_pictures(codec, with_empty, &result);
      EXPECT_EQ(result.errors, 0);
      if (std::string(threads) == "1") {
        EXPECT_EQ(result.held, int(c.delay + lost)) << "held pictures and empty chunks before any";
      }
      ASSERT_EQ(pictures.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(pictures[i] == want[i]) << "picture " << i;
    }
  }
}

// A packet that codes no new picture (an MPEG-4 VOP marked not coded, as writers put in for a
// dropped frame) from a decoder that does not reorder frames shows the last picture again,
// on one thread and on several: such a decoder never lets a picture out later, so there is
// one picture per packet and nothing more is owed at the end.
TEST(EmptyPackets, APacketWithoutANewPictureRepeatsTheLastOne) {
  scoped_temp_dir dir;
  avi_reader::video_track track = make_track(dir.file("m.avi"), "mpeg4 -vtag DIVX", 64, 48, 6);
  ASSERT_EQ(track.packets.size(), 6u);
  // VOP start code, then a P-VOP (01), modulo time base 0, marker, 5 bits of time increment
  // (the stream's 25 frames a second), marker, vop_coded 0, and the stuffing bits.
  const std::string not_coded("\x00\x00\x01\xB6\x50\xCF", 6);
  std::vector<std::string> expected;
  {
    scoped_codec_threads one_thread("1");
    codec_session plain("DivX.dll", track.format, 24);
    expected = played_pictures(plain, track.packets);
  }
  ASSERT_EQ(expected.size(), 6u);
  std::vector<std::string> with_skips = track.packets, want = expected;
  with_skips.insert(with_skips.begin() + 3, not_coded);  // after picture 2
  want.insert(want.begin() + 3, expected[2]);
  with_skips.push_back(not_coded);
  want.push_back(expected.back());
  for (const char* threads : THREAD_SETTINGS) {
    SCOPED_TRACE(std::string("decoding threads ") + threads);
    scoped_codec_threads setting(threads);
    codec_session codec("DivX.dll", track.format, 24);
    codec_session::play_result result;
    std::vector<std::string> pictures = played_pictures(codec, with_skips, &result);
    EXPECT_EQ(result.errors, 0);
    if (std::string(threads) == "1") {
      EXPECT_EQ(result.held, 0);
    }
    ASSERT_EQ(pictures.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(pictures[i] == want[i]) << "picture " << i;
    EXPECT_EQ(codec.end_of_stream(), ICERR_DONTDRAW) << "nothing is held";
  }
}

// One packet of a reordering stream damaged beyond repair (its start code too): the codec
// answers an error for it (MPEG-4, H.264) or finds no picture in it (MPEG-2), and the
// pictures it hands out, the end-of-stream calls included, are exactly ffmpeg's decode of the
// same damaged file, in order; on several threads too, where the damaged packet is still on
// a decoding thread when later ones go in (or, the last one, when the stream ends).
TEST(DamagedPackets, ReorderingStreamsKeepTheirPicturesInOrder) {
  struct damage_case {
    const char* name;
    const char* encoder;
    const char* retag;  // FOURCC written over the writer's, or null
    const char* module_file;
    size_t packet;  // the damaged one, in file order
    bool error;     // the codec answers an error for it
  } cases[] = {
      {"mpeg4, the P after the first key frame", "mpeg4 -vtag DIVX -bf 2 -g 12", nullptr,
       "DivX.dll", 1, true},
      {"mpeg4, a B-frame", "mpeg4 -vtag DIVX -bf 2 -g 12", nullptr, "DivX.dll", 5, true},
      {"mpeg4, the second key frame", "mpeg4 -vtag DIVX -bf 2 -g 12", nullptr, "DivX.dll", 12,
       true},
      {"mpeg4, the last packet", "mpeg4 -vtag DIVX -bf 2 -g 12", nullptr, "DivX.dll", 19, true},
      {"MPEG-2, a P-frame", "mpeg2video -bf 2 -g 12", "VCR2", "ativcr2.dll", 4, false},
      {"H.264, a P-frame", "libx264 -bf 3 -g 12 -pix_fmt yuv420p", nullptr, "x264vfw.dll", 1, true},
      {"H.264, a B-frame", "libx264 -bf 3 -g 12 -pix_fmt yuv420p", nullptr, "x264vfw.dll", 6, true},
      {"H.264, the last packet", "libx264 -bf 3 -g 12 -pix_fmt yuv420p", nullptr, "x264vfw.dll", 19,
       true},
  };
  scoped_temp_dir dir;
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("movie.avi");
    ASSERT_TRUE(make_test_avi(path, c.encoder, 96, 64, 20));
    std::string file = avi_writer::read_file(path);
    if (c.retag) {
      ASSERT_TRUE(
          set_video_fourcc(file, mmioFOURCC(c.retag[0], c.retag[1], c.retag[2], c.retag[3])));
    }
    avi_reader::video_track track = avi_reader::read_video_track(file);
    ASSERT_EQ(track.packets.size(), 20u);
    std::string& victim = track.packets[c.packet];
    size_t at = file.find(victim);
    ASSERT_NE(at, std::string::npos);
    for (size_t i = 0; i < victim.size(); ++i) victim[i] = i < 4 ? '\xFF' : char(i * 7);
    file.replace(at, victim.size(), victim);
    std::string damaged = dir.file("damaged.avi");
    avi_writer::write_file(damaged, file);
    std::vector<std::string> reference = ffmpeg_reference_frames(damaged, "bgr24", 96, 64, 3);
    ASSERT_LT(reference.size(), track.packets.size()) << "the damage must cost a picture";

    for (const char* threads : THREAD_SETTINGS) {
      SCOPED_TRACE(std::string("decoding threads ") + threads);
      scoped_codec_threads setting(threads);
      codec_session codec(c.module_file, track.format, 24);
      ASSERT_EQ(codec.start_result, ICERR_OK);
      size_t shown = 0;
      codec_session::play_result result = codec.play(track.packets, [&](const std::string& call) {
        ASSERT_LT(shown, reference.size()) << "more pictures than ffmpeg's, at " << call;
        EXPECT_EQ(dib_difference(codec.picture(), codec.stride(), reference[shown], 96, 64, 3), "")
            << "picture " << shown << ", from " << call;
        ++shown;
      });
      EXPECT_EQ(result.errors > 0, c.error) << result.errors << " errors";
      EXPECT_EQ(shown, reference.size());
    }
  }
}

// JPEG frames carry their own size; whatever it is, the picture is scaled to the size the
// stream declares and nothing lands outside the output rows. (A JPEG less than 3/4 of the
// declared height is taken as one field of an interlaced frame, so the small size stays above.)
TEST(BitstreamSize, PicturesOfAnotherSizeAreScaledToTheDeclaredSize) {
  scoped_temp_dir dir;
  avi_reader::video_track big = make_track(dir.file("big.avi"), "mjpeg", 96, 56, 2);
  avi_reader::video_track small = make_track(dir.file("small.avi"), "mjpeg", 64, 48, 2);
  ASSERT_EQ(big.packets.size(), 2u);
  ASSERT_EQ(small.packets.size(), 2u);
  struct mix {
    BITMAPINFOHEADER declared;
    const avi_reader::video_track& frames;
  } mixes[] = {{small.format, big}, {big.format, small}};
  for (const mix& m : mixes) {
    for (int bits : {16, 24, 32}) {
      codec_session codec("M3JPEG32.dll", m.declared, bits);
      ASSERT_EQ(codec.start_result, ICERR_OK);
      int pictures = 0;
      codec_session::play_result r =
          codec.play(m.frames.packets, [&](const std::string&) { ++pictures; });
      EXPECT_EQ(r.errors, 0) << m.declared.biWidth << " " << bits;
      EXPECT_EQ(pictures, 2) << m.declared.biWidth << " " << bits;
    }
  }
}

// A picture far off the declared size (a side more than twice the declared one, or less
// than a quarter of it) is not scaled, whose cost grows with the ratio: it is placed at the
// top left corner at its own size, cut at the declared edges, on black. (Declared heights
// stay below 4/3 of the JPEG's, which would make it a field.)
TEST(BitstreamSize, PicturesFarOffTheDeclaredSizeArePlacedOnBlack) {
  scoped_temp_dir dir;
  const int width = 64, height = 48;
  const std::string path = dir.file("small.avi");
  avi_reader::video_track track = make_track(path, "mjpeg", width, height, 2);
  ASSERT_EQ(track.packets.size(), 2u);
  std::vector<std::string> reference = ffmpeg_reference_frames(path, "bgr24", width, height, 3);
  ASSERT_EQ(reference.size(), 2u);
  struct declared_size {
    int32_t width, height;
  } sizes[] = {{20, 60}, {400, 8}, {300, 47}, {16, 16}};
  for (const declared_size& d : sizes) {
    SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height));
    BITMAPINFOHEADER declared = track.format;
    declared.biWidth = d.width;
    declared.biHeight = d.height;
    codec_session codec("M3JPEG32.dll", declared, 24);
    ASSERT_EQ(codec.start_result, ICERR_OK);
    size_t shown = 0;
    codec.play(track.packets, [&](const std::string& call) {
      ASSERT_LT(shown, reference.size());
      std::string expected(size_t(d.width) * d.height * 3, '\0');
      for (int y = 0; y < std::min(height, d.height); ++y)
        expected.replace(size_t(y) * d.width * 3, size_t(std::min(width, d.width)) * 3,
                         reference[shown], size_t(y) * width * 3,
                         size_t(std::min(width, d.width)) * 3);
      EXPECT_EQ(dib_difference(codec.picture(), codec.stride(), expected, d.width, d.height, 3), "")
          << "picture " << shown << ", from " << call;
      ++shown;
    });
    EXPECT_EQ(shown, reference.size());
  }
}

}  // namespace
