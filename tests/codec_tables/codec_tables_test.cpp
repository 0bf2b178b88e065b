// The codec lookups: every listed FOURCC and tag, case sensitivity, flags and messages; every
// listed video FOURCC opens in the codec module installed under the name the table gives.
#include "codecs/codec_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "base/player_state.h"
#include "codec_session.h"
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
    {{"MPG4", "mpg4", "MP42", "mp42"},
     "Video in Microsoft MPEG-4 format\n",
     "mpg4c32.dll",
     1,
     1,
     0},
    {{"MP43", "mp43"}, "Video in MPEG-4 v3 (really DivX) format\n", "divxc32.dll", 1, 1, 0},
    {{"DIVX", "divx"}, "", "DivX.dll", 0, 0, 0},
    {{"DIV3", "div3", "DIV4", "div4", "MP41", "mp41"},
     "Video in DivX ;-) format\n",
     "divxc32.dll",
     1,
     1,
     0},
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

// The formats after the first 13 rows, grouped as they share a row. Their messages, files and
// flags are the table's own choice; what holds for them is checked below.
const std::vector<std::vector<const char*>> added_rows = {
    {"XVID", "xvid"},
    {"DX50", "dx50"},
    {"FMP4", "fmp4"},
    {"3IV2", "3iv2"},
    {"H264", "h264", "X264", "x264", "AVC1", "avc1"},
    {"CRAM", "cram", "MSVC", "msvc", "WHAM", "wham"},
    {"HFYU"},
    {"FFV1"},
    {"dvsd", "DVSD"},
    {"ZMBV"},
    {"YUY2", "UYVY"},
    {"YV12", "I420"},
};

uint32_t code_of(const char* f) {
  uint32_t code;
  std::memcpy(&code, f, 4);
  return code;
}

std::string unknown_lines(uint32_t code) {
  char first[64];
  std::snprintf(first, sizeof first, "UNKNOWN video codec: %.4s (0x%X)\n",
                reinterpret_cast<const char*>(&code), code);
  return std::string(first) +
         "If you know this video format and codec, you can edit codecs in the source!\n"
         "Please contact the author, send this movie to be supported by future version.\n";
}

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
  struct {
    const char* f;
    const char* hex;
  } cases[] = {{"CVID", "44495643"},
               {"mjpg", "67706A6D"},
               {"Mpg4", "3467704D"},
               {"vcr2", "32726376"},
               {"asv1", "31767361"}};
  for (const auto& c : cases) {
    std::remove("tenvok.log");
    uint32_t code;
    std::memcpy(&code, c.f, 4);
    player.video_format.biCompression = code;
    player.codec_yuv = 1;
    EXPECT_EQ(video_codec_for_fourcc(), nullptr) << c.f;
    EXPECT_EQ(player.codec_yuv, 0);
    EXPECT_EQ(
        dir.log(),
        std::string("UNKNOWN video codec: ") + c.f + " (0x" + c.hex + ")\n" +
            "If you know this video format and codec, you can edit codecs in the source!\n"
            "Please contact the author, send this movie to be supported by future version.\n");
  }
}

struct lookup {
  const char* dll;
  std::string log;
  int yuv, hack, flip;
  bool operator==(const lookup& o) const {
    return std::string(dll ? dll : "") == (o.dll ? o.dll : "") && log == o.log && yuv == o.yuv &&
           hack == o.hack && flip == o.flip;
  }
};

void PrintTo(const lookup& l, std::ostream* os) {
  *os << (l.dll ? l.dll : "(null)") << " [" << l.yuv << l.hack << l.flip << "] " << l.log;
}

// One lookup in a fresh log (the fixture's directory is the current one).
lookup look_up(uint32_t code) {
  std::remove("tenvok.log");
  player.video_format.biCompression = code;
  player.codec_yuv = player.codec_hack = player.codec_flip = 1;  // cleared by each lookup
  const char* dll = video_codec_for_fourcc();
  return {dll, avi_writer::read_file("tenvok.log"), player.codec_yuv, player.codec_hack,
          player.codec_flip};
}

// One line in the table's style, the same row for every FOURCC of a group, and a codec file
// that is installed and opens the FOURCC.
TEST_F(CodecTables, AddedFormatsFindTheirRows) {
  std::vector<std::pair<std::string, uint32_t>> groups;  // first FOURCC of each row
  for (const auto& row : added_rows) {
    lookup first = look_up(code_of(row[0]));
    for (const char* f : row) {
      SCOPED_TRACE(f);
      lookup got = look_up(code_of(f));
      ASSERT_NE(got.dll, nullptr);
      EXPECT_EQ(got, first) << "a different row from " << row[0];
      EXPECT_EQ(got.log.rfind("Video in ", 0), 0u) << got.log;
      EXPECT_EQ(got.log.find('\n'), got.log.size() - 1) << got.log;
      EXPECT_NE(got.log.find(" format\n"), std::string::npos) << got.log;
      EXPECT_EQ(player.video_format.biCompression, code_of(f));
    }
  }
  lookup rgb = look_up(0);  // BI_RGB: uncompressed
  ASSERT_NE(rgb.dll, nullptr);
  EXPECT_EQ(rgb.log.rfind("Video in ", 0), 0u) << rgb.log;
}

TEST_F(CodecTables, EveryListedFourccOpensInTheModuleInstalledUnderItsName) {
  std::vector<uint32_t> codes = {0};
  for (const video_row& row : video_rows)
    for (const char* f : row.fourccs)
      if (f) codes.push_back(code_of(f));
  for (const auto& row : added_rows)
    for (const char* f : row) codes.push_back(code_of(f));
  for (uint32_t code : codes) {
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&code), 4));
    lookup got = look_up(code);
    ASSERT_NE(got.dll, nullptr);
    DRIVERPROC proc = load_driver_proc(got.dll);
    ASSERT_NE(proc, nullptr);
    proc(0, 0, DRV_LOAD, 0, 0);
    proc(0, 0, DRV_ENABLE, 0, 0);
    // Opened for the FOURCC the table leaves in the format ("div3" for "MP43").
    ICOPEN open = player_icopen(ICTYPE_VIDEO, player.video_format.biCompression);
    uint8_t zero_area[44] = {};
    LRESULT id = proc(1, 0, DRV_OPEN, LPARAM(zero_area), LPARAM(&open));
    EXPECT_GT(id, 0);
    if (id > 0) {
      EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
    }
  }
}

// Each listed FOURCC with the case of one letter changed, or all its letters in one case, is
// unlisted unless the table lists that spelling too.
TEST_F(CodecTables, NearMissesInCaseAreUnknown) {
  std::set<std::string> listed;
  for (const video_row& row : video_rows)
    for (const char* f : row.fourccs)
      if (f) listed.insert(f);
  for (const auto& row : added_rows)
    for (const char* f : row) listed.insert(f);
  std::set<std::string> misses;
  for (const std::string& f : listed) {
    std::string upper = f, lower = f;
    for (size_t i = 0; i < 4; ++i) {
      upper[i] = char(std::toupper(uint8_t(f[i])));
      lower[i] = char(std::tolower(uint8_t(f[i])));
      std::string flipped = f;
      flipped[i] = char(std::isupper(uint8_t(f[i])) ? std::tolower(uint8_t(f[i]))
                                                    : std::toupper(uint8_t(f[i])));
      misses.insert(flipped);
    }
    misses.insert(upper);
    misses.insert(lower);
  }
  int tried = 0;
  for (const std::string& f : misses) {
    if (listed.count(f)) continue;
    ++tried;
    lookup got = look_up(code_of(f.c_str()));
    EXPECT_EQ(got.dll, nullptr) << f;
    EXPECT_EQ(got.log, unknown_lines(code_of(f.c_str()))) << f;
    EXPECT_EQ(got.yuv + got.hack + got.flip, 0) << f;
  }
  EXPECT_GT(tried, 50);
}

TEST_F(CodecTables, AudioTagsMapToTheirFiles) {
  struct {
    uint16_t tag;
    const char* file;
  } rows[] = {{0x0002, "msadp32.acm"}, {0x0011, "imaadp32.acm"}, {0x0031, "msgsm32.acm"},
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
