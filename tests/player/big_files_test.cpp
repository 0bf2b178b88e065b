// Files of more than 1 GiB, in the OpenDML form (a "RIFF AVIX" part after the first one and
// the indx/ix## index), through the real player headless. Synthetic sparse files place the
// parts beyond 2^31, beyond 2^32 and near 64 GiB, with idx1 only, the OpenDML index only or
// both, and damaged; real files of about 1.1 GiB come from ffmpeg and GStreamer's avimux.
// Each plays every intact frame once and ends on the last one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "avi/open_movie.h"
#include "avi_writer.h"
#include "gstreamer_movie.h"
#include "movie_tools.h"
#include "opendml_writer.h"
#include "player_fixture.h"
#include "player_run.h"
#include "temp_dir.h"

namespace {

using opendml_writer::audio_mode;
using opendml_writer::built;
using opendml_writer::part;

constexpr int64_t GiB = int64_t(1) << 30;
const std::string EOF_LINE = "ds_fill_buffer: EOF reached (stream: video)  \n";

std::string last_line(const std::string& log) {
  size_t end = log.size() > 0 ? log.size() - 1 : 0;
  size_t start = log.rfind('\n', end > 0 ? end - 1 : 0);
  return log.substr(start == std::string::npos ? 0 : start + 1);
}

// The grey of frame n as the 16-bit screen shows it and the dump widens it.
bool dump_shows_frame(const std::string& dump, int n) {
  if (dump.size() < 3) return false;
  unsigned v = opendml_writer::frame_byte(n);
  unsigned red_blue = v | (v >> 5), green = v | (v >> 6);
  const unsigned char* last = reinterpret_cast<const unsigned char*>(dump.data() + dump.size() - 3);
  return last[0] == red_blue && last[1] == green && last[2] == red_blue;
}

struct sparse_case {
  const char* name;
  std::vector<part> parts;
  bool idx1;
  bool opendml_index;
  audio_mode audio;
  std::function<void(const std::string& path, const built&)> damage;
  int frames;            // frames that must be shown
  const char* log_line;  // a line the log must hold
};
void PrintTo(const sparse_case& c, std::ostream* os) { *os << c.name; }

std::string le32_bytes(uint32_t v) { return avi_writer::le32(v); }

// Points entry k of the video super index at `offset`.
void point_super_entry(const std::string& path, const built& b, int k, int64_t offset) {
  uint64_t v = uint64_t(offset);
  opendml_writer::patch(path, b.video_super_entries + 16 * k,
                        le32_bytes(uint32_t(v)) + le32_bytes(uint32_t(v >> 32)));
}

// Parts whose frames lie beyond 2^31 and beyond 2^32; and 17 parts reaching almost 64 GiB.
const std::vector<part> past_4gib = {{0, 3}, {2 * GiB + 4096, 3}, {2 * GiB + 4096, 3}};
std::vector<part> near_64gib() {
  std::vector<part> parts = {{0, 2}};
  for (int k = 0; k < 16; ++k) parts.push_back({4 * GiB - (8 << 20), 2});
  return parts;
}

const sparse_case sparse_cases[] = {
    // One RIFF part whose movie list of 3 GiB has a length of 2^31 or more; the first frame
    // comes first, as writers place it, so that idx1 counts from the list.
    {"OnePartOf3GiBWithIdx1",
     {{3 * GiB, 3, 1}},
     true,
     false,
     audio_mode::none,
     nullptr,
     3,
     "Reading INDEX block, 3 chunks for 3 frames\n"},
    {"Idx1OnlyInterleavedBeyond2GiB",
     {{0, 3}, {2 * GiB + 4096, 3}},
     true,
     false,
     audio_mode::interleaved,
     nullptr,
     6,
     "Found OpenDML part 2 (RIFF AVIX at 0x"},
    {"OpenDmlOnlyNonInterleavedBeyond4GiB", past_4gib, false, true, audio_mode::apart, nullptr, 9,
     "OpenDML index of stream 0: 9 chunks in 3 standard indexes\n"},
    {"BothIndexesNonInterleavedBeyond4GiB", past_4gib, true, true, audio_mode::apart, nullptr, 9,
     "Detected NON-INTERLEAVED AVI file-format!\n"},
    {"Idx1OnlyNonInterleavedReadsTheFirstPartThroughIt", past_4gib, true, false, audio_mode::apart,
     nullptr, 9,
     "OpenDML: the video stream has only idx1, reading the first part through it and the others "
     "in file order\n"},
    {"BothIndexesInterleavedNear64GiB", near_64gib(), true, true, audio_mode::interleaved, nullptr,
     34, "OpenDML file: 17 parts of movie data\n"},
    {"OpenDmlOnlyNonInterleavedNear64GiB", near_64gib(), false, true, audio_mode::apart, nullptr,
     34, "OpenDML index of stream 0: 34 chunks in 17 standard indexes\n"},
    {"StandardIndexEntryPastTheEnd", past_4gib, false, true, audio_mode::apart,
     [](const std::string& path, const built& b) {
       opendml_writer::patch(path, b.video_ix[2] + 32, le32_bytes(0xFFFFFF00u));
     },
     9, "OpenDML index of stream 0: WARNING! chunk outside the movie data (0x"},
    {"SuperIndexEntryIntoAHole", past_4gib, false, true, audio_mode::apart,
     [](const std::string& path, const built& b) { point_super_entry(path, b, 1, b.holes[1]); }, 9,
     "OpenDML index of stream 0: WARNING! super index entry points at no standard index (0x"},
    {"SuperIndexNamesAPartTwice", past_4gib, false, true, audio_mode::apart,
     [](const std::string& path, const built& b) { point_super_entry(path, b, 2, b.video_ix[1]); },
     9, "OpenDML index of stream 0: WARNING! chunks out of order (0x"},
    {"LastMovieListRunsPastTheEnd", past_4gib, false, true, audio_mode::apart,
     [](const std::string& path, const built& b) {
       opendml_writer::patch(path, b.movi_length[2], le32_bytes(0xFFFFFF00u));
     },
     9, "OpenDML index of stream 0: 9 chunks in 3 standard indexes\n"},
    {"CutInsideTheLastPart", past_4gib, true, true, audio_mode::apart,
     [](const std::string& path, const built& b) {
       ASSERT_EQ(truncate(path.c_str(), b.video_chunks[7]), 0);
     },
     7,
     "OpenDML index of stream 0: WARNING! super index entry points past the end of the file (0x"},
};

class SparseOpenDml : public ::testing::TestWithParam<sparse_case> {};

TEST_P(SparseOpenDml, EveryIntactFrameIsShownOnceAndTheLastOneStays) {
  const sparse_case& c = GetParam();
  scoped_temp_dir dir;
  std::string path = dir.file("big.avi");
  opendml_writer::movie m{c.parts, c.idx1, c.opendml_index, c.audio};
  built b = opendml_writer::write_movie(path, m);
  if (c.damage) c.damage(path, b);

  player_run run = run_player(dir.path().string(), {path});
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.frames_shown(), c.frames) << run.log;
  EXPECT_TRUE(dump_shows_frame(run.dump, c.frames - 1));
  EXPECT_NE(run.log.find(c.log_line), std::string::npos) << run.log;
  EXPECT_EQ(last_line(run.log), EOF_LINE) << run.log;
  // Playing streams from the file: a file of tens of GiB needs no more than a small one.
  EXPECT_LT(run.peak_rss_kb, 128 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Cases, SparseOpenDml, ::testing::ValuesIn(sparse_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without an index and with the non-interleaved reading forced, each queue walks the file on
// its own, into every part.
class ForcedNoIndex : public player_fixture {};

TEST_F(ForcedNoIndex, EachQueueWalksIntoEveryPart) {
  for (audio_mode audio : {audio_mode::interleaved, audio_mode::apart}) {
    SCOPED_TRACE(int(audio));
    movie_reset();
    opendml_writer::write_movie(dir.file("big.avi"), {past_4gib, true, true, audio});
    player.ignore_index = 1;
    player.force_non_interleaved = 1;
    ASSERT_EQ(open_movie(dir.file("big.avi").c_str()), 0);
    EXPECT_EQ(player.demux->layout, LAYOUT_NO_INDEX);
    EXPECT_EQ(drain_sizes(player.d_video), std::vector<int32_t>(9, opendml_writer::FRAME_BYTES));
  }
}

// Real files of a little more than 1 GiB, which both writers split into a second part. The
// raw video keeps them quick to make and to decode (ffmpeg's is top-down, GStreamer's
// bottom-up). The other layouts, forced as the built-in settings would and read in this
// process, must deliver every video packet as well.
class RealOpenDml : public player_fixture {};

TEST_F(RealOpenDml, FfmpegAndGstreamerFilesPlayEveryFrameInEveryLayout) {
  struct real_case {
    const char* name;
    std::function<bool(const std::string&)> make;
  };
  const real_case cases[] = {
      {"ffmpeg_with_audio",
       [](const std::string& p) {
         return make_movie(p, "640x480", 1250, "-c:v rawvideo -pix_fmt bgr24");
       }},
      {"ffmpeg_video_only",
       [](const std::string& p) {
         return make_movie(p, "640x480", 1250, "-c:v rawvideo -pix_fmt bgr24", false);
       }},
      {"gstreamer",
       [](const std::string& p) {
         std::string error =
             make_gstreamer_movie(p, "videoconvert ! video/x-raw,format=BGR", 640, 480, 1250);
         EXPECT_EQ(error, "");
         return error.empty();
       }},
  };
  for (const real_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".avi");
    ASSERT_TRUE(c.make(path));
    player_run run = run_player(dir.path().string(), {path});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("Found OpenDML part 2"), std::string::npos) << run.log;
    int packets = ffprobe_video_packets(path);
    EXPECT_EQ(run.frames_shown(), packets);
    EXPECT_EQ(last_line(run.log), EOF_LINE);
    std::string expected = as_565_screen(ffmpeg_last_frame(path, "bgr24"));
    EXPECT_TRUE(run.dump == expected) << "screen dump differs from ffmpeg's last frame";
    for (int32_t ignore_index : {0, 1}) {
      movie_reset();
      player.force_non_interleaved = 1;
      player.ignore_index = ignore_index;
      ASSERT_EQ(open_movie(path.c_str()), 0);
      SCOPED_TRACE("layout " + std::to_string(player.demux->layout));
      EXPECT_EQ(player.demux->layout, ignore_index       ? LAYOUT_NO_INDEX
                                      : player.has_audio ? LAYOUT_NON_INTERLEAVED
                                                         : LAYOUT_INTERLEAVED);
      EXPECT_EQ(int(drain_sizes(player.d_video).size()), packets);
    }
    movie_reset();
    std::remove(path.c_str());
    std::remove((path + ".last.ppm").c_str());
  }
}

}  // namespace
