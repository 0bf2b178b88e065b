// The codec lookups: every listed FOURCC and tag, case sensitivity, flags and messages; every
// listed video FOURCC opens in the codec module installed under the name the table gives.
// The video rows are read from the table itself (video_codec_rows), never copied here.
#include "codecs/codec_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "base/player_state.h"
#include "codec_session.h"
#include "temp_dir.h"

namespace {

using avi_writer::fcc;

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

// The codes a row serves: its FOURCCs, or biCompression 0 for the uncompressed RGB row.
std::vector<uint32_t> codes_of(const video_codec& row) {
  if (row.bi_rgb) return {BI_RGB};
  std::vector<uint32_t> codes;
  for (FOURCC f : row.fourccs)
    if (f != 0) codes.push_back(f);
  return codes;
}

std::string text_of(uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

// The table against the build's install list and the codec module: each row's file is
// installed in the codec folder, every code of the row finds that row (no earlier row takes
// it), and the installed file opens a decoder for it, for the FOURCC the table leaves in the
// format ("div3" for "MP43").
TEST_F(CodecTables, EveryRowsFileIsInstalledAndOpensForItsFourccs) {
  ASSERT_FALSE(video_codec_rows().empty());
  for (const video_codec& row : video_codec_rows()) {
    SCOPED_TRACE(row.dll);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(MORAVEL_CODEC_DIR) / row.dll))
        << "not installed in " << MORAVEL_CODEC_DIR;
    DRIVERPROC proc = load_driver_proc(row.dll);
    ASSERT_NE(proc, nullptr);
    proc(0, 0, DRV_LOAD, 0, 0);
    proc(0, 0, DRV_ENABLE, 0, 0);
    for (uint32_t code : codes_of(row)) {
      SCOPED_TRACE(text_of(code));
      lookup got = look_up(code);
      EXPECT_EQ(got,
                (lookup{row.dll, row.message ? row.message : "", row.yuv, row.hack, row.flip}));
      EXPECT_EQ(player.video_format.biCompression, row.rewrite_to_div3 ? fcc("div3") : code);
      ICOPEN open = player_icopen(ICTYPE_VIDEO, player.video_format.biCompression);
      uint8_t zero_area[44] = {};
      LRESULT id = proc(1, 0, DRV_OPEN, LPARAM(zero_area), LPARAM(&open));
      EXPECT_GT(id, 0);
      if (id > 0) {
        EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
      }
    }
  }
}

// The rows after the first thirteen (the original rows, which keep their own wording, such as
// "Asus ASV-1 format") log one line in the table's style.
TEST_F(CodecTables, AddedRowsLogOneLineInTheTablesStyle) {
  auto rows = video_codec_rows();
  ASSERT_GT(rows.size(), 13u);
  for (const video_codec& row : rows.subspan(13)) {
    SCOPED_TRACE(row.dll);
    ASSERT_NE(row.message, nullptr);
    std::string log = row.message;
    EXPECT_EQ(log.rfind("Video in ", 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    EXPECT_NE(log.find(" format\n"), std::string::npos) << log;
  }
}

// Each listed FOURCC with the case of one letter changed, or all its letters in one case, is
// unlisted unless the table lists that spelling too.
TEST_F(CodecTables, NearMissesInCaseAreUnknown) {
  std::set<std::string> listed;
  for (const video_codec& row : video_codec_rows())
    if (!row.bi_rgb)
      for (uint32_t code : codes_of(row)) listed.insert(text_of(code));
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
