// The codec lookups: every listed FOURCC and tag, case sensitivity, flags and messages.
#include "codecs/codec_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app/player_state.h"
#include "avi_writer.h"
#include "temp_dir.h"

namespace {

using avi_writer::fcc;

struct video_row {
  const char* fourccs[6];
  const char* message;  // "" for none
  const char* dll;
  int yuv, hack, flip;
};

const video_row video_rows[] = {
    {{"MPG4", "mpg4", "MP42", "mp42"}, "Video in Microsoft MPEG-4 format\n", "mpg4c32.dll", 1, 1, 0},
    {{"MP43", "mp43"}, "Video in MPEG-4 v3 (really DivX) format\n", "divxc32.dll", 1, 1, 0},
    {{"DIVX", "divx"}, "", "DivX.dll", 0, 0, 0},
    {{"DIV3", "div3", "DIV4", "div4", "MP41", "mp41"}, "Video in DivX ;-) format\n", "divxc32.dll", 1, 1, 0},
    {{"IV50", "iv50"}, "Video in Indeo Video 5 format\n", "ir50_32.dll", 1, 0, 0},
    {{"IV41", "iv41"}, "Video in Indeo Video 4.1 format\n", "ir41_32.dll", 0, 0, 1},
    {{"IV32", "iv32"}, "Video in Indeo Video 3.2 format\n", "ir32_32.dll", 0, 0, 1},
    {{"cvid"}, "Video in Cinepak format\n", "iccvid.dll", 1, 0, 0},
    {{"VCR2"}, "Video in ATI VCR2 format\n", "ativcr2.dll", 1, 0, 0},
    {{"ASV1"}, "Asus ASV-1 format\n", "asusasvd.dll", 0, 0, 0},
    {{"ASV2"}, "Asus ASV-2 format\n", "asusasv2.dll", 0, 0, 1},
    {{"I263", "i263"}, "Video in I263 format\n", "i263_32.drv", 0, 0, 0},
    {{"MJPG"}, "Video in MJPEG format\n", "M3JPEG32.dll", 1, 0, 0},
};

class CodecTables : public ::testing::Test {
 protected:
  void TearDown() override { player = player_state{}; }
  scoped_temp_dir dir;
};

TEST_F(CodecTables, EveryListedFourccFindsItsRow) {
  int listed = 0;
  for (const video_row& row : video_rows) {
    for (const char* f : row.fourccs) {
      if (!f) break;
      ++listed;
      std::remove("tenvok.log");
      uint32_t code;
      std::memcpy(&code, f, 4);
      player.video_format.biCompression = code;
      player.codec_yuv = player.codec_hack = player.codec_flip = 1;  // cleared by each lookup
      const char* dll = video_codec_for_fourcc();
      ASSERT_NE(dll, nullptr) << f;
      EXPECT_STREQ(dll, row.dll) << f;
      EXPECT_EQ(player.codec_yuv, row.yuv) << f;
      EXPECT_EQ(player.codec_hack, row.hack) << f;
      EXPECT_EQ(player.codec_flip, row.flip) << f;
      EXPECT_EQ(dir.log(), row.message) << f;
    }
  }
  EXPECT_EQ(listed, 27);
}

TEST_F(CodecTables, Mp43BecomesDiv3) {
  player.video_format.biCompression = fcc("mp43");
  EXPECT_STREQ(video_codec_for_fourcc(), "divxc32.dll");
  EXPECT_EQ(player.video_format.biCompression, 0x33766964u);
  EXPECT_STREQ(video_codec_for_fourcc(), "divxc32.dll");  // now the "div3" row
  EXPECT_EQ(dir.log(), "Video in MPEG-4 v3 (really DivX) format\nVideo in DivX ;-) format\n");
}

TEST_F(CodecTables, UnlistedFourccsAreNamedWithTheirValue) {
  // The number shows the four character codes in reverse order.
  struct { const char* f; const char* hex; } cases[] = {
      {"CVID", "44495643"}, {"mjpg", "67706A6D"}, {"Mpg4", "3467704D"}, {"vcr2", "32726376"},
      {"asv1", "31767361"}};
  for (const auto& c : cases) {
    std::remove("tenvok.log");
    uint32_t code;
    std::memcpy(&code, c.f, 4);
    player.video_format.biCompression = code;
    player.codec_yuv = 1;
    EXPECT_EQ(video_codec_for_fourcc(), nullptr) << c.f;
    EXPECT_EQ(player.codec_yuv, 0);
    EXPECT_EQ(dir.log(), std::string("UNKNOWN video codec: ") + c.f + " (0x" + c.hex + ")\n" +
                             "If you know this video format and codec, you can edit codecs in the source!\n"
                             "Please contact the author, send this movie to be supported by future version.\n");
  }
}

TEST_F(CodecTables, AudioTagsMapToTheirFiles) {
  struct { uint16_t tag; const char* file; } rows[] = {
      {0x0002, "msadp32.acm"}, {0x0011, "imaadp32.acm"}, {0x0031, "msgsm32.acm"},
      {0x0032, "msgsm32.acm"}, {0x0055, "l3codeca.acm"}, {0x0075, "voxmsdec.ax"},
      {0x0160, "divxa32.acm"}, {0x0161, "divxa32.acm"}};
  for (const auto& r : rows) {
    player.wf.wFormatTag = r.tag;
    EXPECT_STREQ(audio_codec_for_tag(), r.file) << r.tag;
  }
  EXPECT_EQ(dir.log(), "");
  player.wf.wFormatTag = 0x0001;
  EXPECT_EQ(audio_codec_for_tag(), nullptr);
  EXPECT_EQ(dir.log(),
            "UNKNOWN audio codec: 0x1\n"
            "If you know this audio format and codec, you can edit codecs in the source!\n"
            "Please contact the author, send this movie to be supported by future version.\n");
}

}  // namespace
