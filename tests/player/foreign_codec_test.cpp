// The real player headless with a codec module other than ours: the fake recording module,
// installed under the codec file name the stream's FOURCC selects. It writes every input
// format it is given to a file (FAKE_CODEC_LOG) and proposes the picture size a case asks
// for (FAKE_CODEC_WIDTH, FAKE_CODEC_HEIGHT). Like a strict codec it reads all biSize bytes
// of each input format, so in the sanitizer build an input that claims more than the
// player holds is a report. The movies are made at test time by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "avi_patch.h"
#include "avi_reader.h"
#include "avi_writer.h"
#include "movie_tools.h"
#include "player_run.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace {

// One line of the fake's record.
struct seen_format {
  std::string message;  // GET_FORMAT, QUERY, BEGIN or DECOMPRESS
  unsigned bi_size = 0;
  unsigned size_image = 0;
  std::string extra;  // the bytes after the header, in hex
};

std::vector<seen_format> read_codec_log(const std::string& path) {
  std::vector<seen_format> out;
  std::istringstream in(avi_writer::read_file(path));
  for (std::string line; std::getline(in, line);) {
    seen_format f;
    std::istringstream fields(line);
    fields >> f.message;
    for (std::string field; fields >> field;) {
      std::string name = field.substr(0, field.find('=')), value = field.substr(name.size() + 1);
      if (name == "biSize") f.bi_size = unsigned(std::stoul(value));
      if (name == "biSizeImage") f.size_image = unsigned(std::stoul(value));
      if (name == "extra") f.extra = value;
    }
    out.push_back(f);
  }
  return out;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

class ForeignCodec : public ::testing::Test {
 protected:
  // Makes the movie with ffmpeg; the file's bytes.
  std::string make(const std::string& size, int frames, const std::string& options) {
    std::string path = dir.file("made.avi");
    EXPECT_TRUE(make_movie(path, size, frames, options, false));
    return avi_writer::read_file(path);
  }
  // Plays `bytes` with the fake module as `dll`, with further variables for the fake.
  player_run play(const std::string& bytes, const std::string& dll, const environment& fake = {}) {
    std::filesystem::path codecs = dir.path() / "codecs";
    std::filesystem::remove_all(codecs);
    std::filesystem::create_directory(codecs);
    std::filesystem::create_symlink(FAKE_CODEC_MODULE, codecs / dll);
    std::filesystem::remove(dir.file("codec.log"));
    avi_writer::write_file(dir.file("movie.avi"), bytes);
    run_options options;
    options.env = player_environment(
        {{"MORAVEL_CODEC_PATH", codecs.string()}, {"FAKE_CODEC_LOG", dir.file("codec.log")}});
    options.env.insert(options.env.end(), fake.begin(), fake.end());
    return run_player(dir.path().string(), {"movie.avi"}, options);
  }
  std::vector<seen_format> seen() const { return read_codec_log(dir.file("codec.log")); }

  scoped_temp_dir dir;
};

std::string context(const player_run& run) { return run.log + run.stderr_text; }

// Pixels of the screen dump (a binary PPM of the picture area) that are not black; -1 when
// the dump is not a picture of width x height.
long lit_pixels(const std::string& dump, int width, int height) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (dump.compare(0, header.size(), header) != 0) return -1;
  if (dump.size() != header.size() + size_t(width) * size_t(height) * 3) return -1;
  long lit = 0;
  for (size_t p = header.size(); p + 3 <= dump.size(); p += 3)
    lit += dump[p] || dump[p + 1] || dump[p + 2];
  return lit;
}

// The input format is the file's whole "strf": the 40-byte header and the bytes behind it,
// which ASV1 and ASV2 use for their quantiser. A biSize that claims more than the chunk
// held reaches the codec lowered to what the player holds; the log shows the file's value.
struct format_case {
  const char* name;
  const char* codec_options;
  const char* dll;
  bool patch_bi_size;
  uint32_t file_bi_size;  // when patched
  unsigned seen_bi_size;
  bool seen_extra;  // the codec sees the file's bytes after the header
};
void PrintTo(const format_case& c, std::ostream* os) { *os << c.name; }

const format_case format_cases[] = {
    {"Asv1", "-c:v asv1 -q:v 5", "asusasvd.dll", false, 48, 48, true},
    {"Asv2", "-c:v asv2 -q:v 9", "asusasv2.dll", false, 48, 48, true},
    {"BiSizeOf2To31", "-c:v asv1", "asusasvd.dll", true, 0x80000000u, 48, true},
    {"BiSizeBeyondTheChunk", "-c:v asv1", "asusasvd.dll", true, 4096, 48, true},
    {"HeaderOnlyChunkClaiming48", "-c:v msmpeg4 -vtag DIV3", "divxc32.dll", true, 48, 40, false},
};

class FormatBytes : public ForeignCodec, public ::testing::WithParamInterface<format_case> {};

TEST_P(FormatBytes, ReachTheCodecAsFarAsTheFileHeldThem) {
  const format_case& c = GetParam();
  std::string bytes = make("97x61", 4, c.codec_options);
  avi_reader::video_track track = avi_reader::read_video_track(bytes);
  ASSERT_EQ(track.format.biSize, c.seen_extra ? 48u : 40u) << "ffmpeg's format chunk";
  if (c.patch_bi_size) {
    ASSERT_TRUE(set_video_format_field(bytes, 0, c.file_bi_size));
  }

  player_run run = play(bytes, c.dll);
  ASSERT_EQ(run.status, 0) << context(run);
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context(run);
  // Every packet reaches the codec (the DECOMPRESS lines below), and the fake's last
  // picture (every byte 0x5A) fills the picture area at the end.
  EXPECT_TRUE(showed_last_of(run, int(track.packets.size()))) << run.stderr_text;
  const int width = track.format.biWidth, height = std::abs(track.format.biHeight);
  EXPECT_EQ(lit_pixels(run.dump, width, height), width * height) << "pixels that are not black";
  uint32_t logged = c.patch_bi_size ? c.file_bi_size : track.format.biSize;
  EXPECT_NE(run.log.find("  biSize " + std::to_string(int32_t(logged)) + "\n"), std::string::npos)
      << run.log;

  std::vector<seen_format> formats = seen();
  ASSERT_EQ(formats.size(), 3 + track.packets.size());
  const std::string extra = c.seen_extra ? hex(track.format_extra) : "";
  const char* const start[] = {"GET_FORMAT", "QUERY", "BEGIN"};
  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(formats[i].message);
    EXPECT_EQ(formats[i].message, i < 3 ? start[i] : "DECOMPRESS");
    EXPECT_EQ(formats[i].bi_size, c.seen_bi_size);
    EXPECT_EQ(formats[i].extra, extra);
    if (i >= 3) {
      EXPECT_EQ(formats[i].size_image, track.packets[i - 3].size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatBytes, ::testing::ValuesIn(format_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A codec that proposes another picture size than the stream's: the display still reads
// the stream's 2000x2000 picture from the frame buffer, which holds both. The fake writes
// every row of its own picture (bytes 0x5A); the rest of the stream's picture shows black.
struct proposal_case {
  const char* name;
  LONG width, height;
};
void PrintTo(const proposal_case& c, std::ostream* os) { *os << c.name; }

const proposal_case proposal_cases[] = {
    {"OnePixel", 1, 1},
    {"OneRow", 2000, 1},
    {"WiderAndShorter", 4000, 500},
    {"Larger", 2100, 2100},
};

class ProposedSizes : public ForeignCodec, public ::testing::WithParamInterface<proposal_case> {};

TEST_P(ProposedSizes, TheStreamsPictureIsShownFromABufferHoldingBoth) {
  const proposal_case& c = GetParam();
  std::string bytes = make("2000x2000", 2, "-c:v msmpeg4 -vtag DIV3");
  player_run run = play(bytes, "divxc32.dll",
                        {{"FAKE_CODEC_WIDTH", std::to_string(c.width)},
                         {"FAKE_CODEC_HEIGHT", std::to_string(c.height)},
                         {"MORAVEL_SCREEN", "2048x2048"}});
  ASSERT_EQ(run.status, 0) << context(run);
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context(run);
  EXPECT_TRUE(showed_last_of(run, 2)) << run.stderr_text;
  EXPECT_EQ(run.count("Error"), 0) << context(run);

  // The screen dump of the 2000x2000 picture area.
  const long lit = lit_pixels(run.dump, 2000, 2000);
  ASSERT_GE(lit, 0) << "no dump of the picture area: " << run.dump.substr(0, 20);
  const long stream_bytes = 2000L * 3 * 2000;
  const long codec_bytes = long((int64_t(c.width) * 24 + 31) / 32 * 4) * c.height;
  const long expected = std::min(codec_bytes, stream_bytes) / 3;  // pixels the codec wrote
  EXPECT_NEAR(double(lit), double(expected), 2.0) << "pixels that are not black";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProposedSizes, ::testing::ValuesIn(proposal_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
