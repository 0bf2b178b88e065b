// OpenDML files whose structure is damaged in ways that make the walk through the parts go
// wrong, through the real player headless: small fixtures of one first part (16x16 raw
// video frames) followed by "RIFF AVIX" parts, each cut or bent in one place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "opendml_writer.h"
#include "player_run.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using namespace avi_writer;

constexpr int FRAME_BYTES = 16 * 16 * 3;

// The first part: headers, `frames` raw video frames and their idx1, then JUNK that pads
// the part to `size` bytes (when it is larger).
std::string first_part(int frames, size_t size = 0) {
  movie m;
  m.width = m.height = 16;
  m.compression = m.handler = 0;
  m.audio_tag = -1;
  for (int k = 0; k < frames; ++k)
    m.chunks.push_back({"00db", std::string(FRAME_BYTES, char(8 + 8 * k)), {}});
  std::string bytes = build(m).bytes;
  if (size >= bytes.size() + 8) bytes += chunk("JUNK", std::string(size - bytes.size() - 8, '\0'));
  return bytes;
}

// A "RIFF AVIX" part whose movie list holds `movie`.
std::string avix_part(const std::string& movie) { return riff("AVIX", list("movi", movie)); }

// Runs the player on the bytes, its files limited to a few MiB so that a run that logs
// without end fails the test instead of filling the disk.
player_run play(const scoped_temp_dir& dir, const std::string& bytes) {
  write_file(dir.file("movie.avi"), bytes);
  run_options options;
  options.limits.push_back({RLIMIT_FSIZE, rlim_t(8) << 20});
  return run_player(dir.path().string(), {dir.file("movie.avi")}, options);
}

// A file cut just behind a further part's "RIFF" id (or 2 or 4 bytes into its length),
// the part before it starting on a page boundary, made the walk seek back behind the cut
// header, land at the start of the last page and walk the same part again, for ever.
TEST(CutPartHeader, EndsAtOnceWithALineAndStatus1) {
  for (const std::string& tail : {std::string(), std::string("\x10\0", 2), le32(16)}) {
    SCOPED_TRACE(tail.size());
    scoped_temp_dir dir;
    std::string bytes = first_part(3, 4096);
    ASSERT_EQ(bytes.size(), 4096u);
    const size_t part_size = 4150 - 4096 - 4 - tail.size();
    bytes += avix_part(chunk("JUNK", std::string(part_size - 24 - 8, '\0')));
    bytes += "RIFF" + tail;
    ASSERT_EQ(bytes.size(), 4150u);
    player_run run = play(dir, bytes);
    EXPECT_EQ(run.status, 1) << run.log.substr(0, 4096);
    EXPECT_EQ(last_line(run.log).rfind("AVI: damaged file: the chunk walk came back to 0x10", 0),
              0u)
        << last_line(run.log);
    EXPECT_NE(run.stderr_text.find("moravel: AVI: damaged file"), std::string::npos);
    EXPECT_EQ(run.count("window created"), 0);
  }
}

// A damaged length or index in one part of three parts of ten frames each: every intact
// frame plays, or the run says which it lost and ends with status 1.
struct part_case {
  const char* name;
  opendml_writer::audio_mode audio;
  std::function<void(const std::string& path, const opendml_writer::built&)> damage;
  int frames;  // frames the screen must show
  int status;
  const char* log_line;  // a line the log must hold
};
void PrintTo(const part_case& c, std::ostream* os) { *os << c.name; }

void add_to_le32(const std::string& path, int64_t at, int32_t delta) {
  std::string bytes = read_file(path);
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(bytes[size_t(at) + size_t(k)]);
  opendml_writer::patch(path, at, le32(v + uint32_t(delta)));
}

const part_case part_cases[] = {
    {"MovieListOfTheFirstPart16BytesTooLong", opendml_writer::audio_mode::interleaved,
     [](const std::string& path, const opendml_writer::built& b) {
       add_to_le32(path, b.movi_length[0], 16);
     },
     30, 0, "OpenDML: WARNING! the walk ran past its part's end (0x"},
    {"MovieListOfTheSecondPart16BytesTooLong", opendml_writer::audio_mode::interleaved,
     [](const std::string& path, const opendml_writer::built& b) {
       add_to_le32(path, b.movi_length[1], 16);
     },
     30, 0, "OpenDML: WARNING! movie list at 0x"},
    {"SecondPart16BytesTooLong", opendml_writer::audio_mode::interleaved,
     [](const std::string& path, const opendml_writer::built& b) {
       add_to_le32(path, b.movi_length[1] - 12, 16);
     },
     30, 0, "Found OpenDML part 3 (RIFF AVIX at 0x"},
    {"NonInterleavedMovieList16BytesTooLong", opendml_writer::audio_mode::apart,
     [](const std::string& path, const opendml_writer::built& b) {
       add_to_le32(path, b.movi_length[1], 16);
     },
     30, 0, "OpenDML: WARNING! movie list at 0x"},
    {"StandardIndexOfNoEntries", opendml_writer::audio_mode::apart,
     [](const std::string& path, const opendml_writer::built& b) {
       opendml_writer::patch(path, b.video_ix[1] + 12, le32(0));
     },
     30, 0, "OpenDML index of stream 0: WARNING! standard index holds no entries (0x"},
    {"SuperIndexOf2LongsPerEntry", opendml_writer::audio_mode::apart,
     [](const std::string& path, const opendml_writer::built& b) {
       opendml_writer::patch(path, b.video_super_entries - 24, le16(2));
     },
     30, 0, "OpenDML index of stream 0: WARNING! super index entries are not 4 longs (0x"},
    {"SuperIndexOfNoEntries", opendml_writer::audio_mode::apart,
     [](const std::string& path, const opendml_writer::built& b) {
       opendml_writer::patch(path, b.video_super_entries - 20, le32(0));
     },
     30, 0, "OpenDML index of stream 0: WARNING! super index holds no entries (0x"},
};

class DamagedPart : public ::testing::TestWithParam<part_case> {};

TEST_P(DamagedPart, PlaysEveryIntactFrameOrSaysWhichItLost) {
  const part_case& c = GetParam();
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
  opendml_writer::built b =
      opendml_writer::write_movie(path, {{{0, 10}, {0, 10}, {0, 10}}, true, true, c.audio});
  c.damage(path, b);
  player_run run = run_player(dir.path().string(), {path});
  EXPECT_EQ(run.status, c.status) << run.log;
  EXPECT_EQ(run.frames_shown(), c.frames) << run.log;
  EXPECT_NE(run.log.find(c.log_line), std::string::npos) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPart, ::testing::ValuesIn(part_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// An "indx" may hold the stream's chunks itself (an index of chunks, not of indexes): it is
// the stream's one standard index, and the non-interleaved file plays through it.
TEST(SuperIndex, ThatHoldsTheChunksItselfIsRead) {
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
  opendml_writer::built b = opendml_writer::write_movie(
      path, {{{0, 2}, {0, 2}, {0, 2}}, true, true, opendml_writer::audio_mode::apart});
  // The video's indx body has room for 3 entries of 4 longs: 6 entries of 2 longs instead.
  std::string body = le16(2) + std::string(1, '\0') + std::string(1, '\1') + le32(6) + "00db" +
                     le32(0) + le32(0) + le32(0);
  for (int64_t chunk : b.video_chunks)
    body += le32(uint32_t(chunk + 8)) + le32(uint32_t(opendml_writer::FRAME_BYTES));
  ASSERT_EQ(body.size(), 24u + 16u * 3u);
  opendml_writer::patch(path, b.video_super_entries - 24, body);
  player_run run = run_player(dir.path().string(), {path});
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.frames_shown(), 6) << run.log;
  EXPECT_NE(run.log.find("OpenDML index of stream 0: 6 chunks in 1 standard indexes\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("Detected NON-INTERLEAVED AVI file-format!\n"), std::string::npos);
}

// A movie list that ends exactly at the end of the file ends the walk with the stream's
// seek warning (its skip runs into the end), whether it is the first part's or a further
// part's.
TEST(LastMovieList, EndingTheFileEndsTheWalkAlikeInEveryPart) {
  for (const std::vector<opendml_writer::part>& parts :
       {std::vector<opendml_writer::part>{{0, 12}},
        std::vector<opendml_writer::part>{{0, 3}, {0, 12}}}) {
    SCOPED_TRACE(parts.size());
    scoped_temp_dir dir;
    std::string path = dir.file("movie.avi");
    opendml_writer::built b =
        opendml_writer::write_movie(path, {parts, false, false, opendml_writer::audio_mode::none});
    char warning[80];
    std::snprintf(warning, sizeof warning, "stream_seek: WARNING! Can't seek to 0x%llX !\n",
                  static_cast<unsigned long long>(b.size));
    player_run run = run_player(dir.path().string(), {path});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.frames_shown(), parts.size() == 1 ? 12 : 15) << run.log;
    EXPECT_NE(run.log.find(warning), std::string::npos) << run.log;
  }
}

// Between two parts of frames, a few hundred parts that hold no frame (only a JUNK chunk):
// the walk through the movie data passes them all and plays the last part's frames too.
TEST(EmptyParts, DoNotEndTheWalkBeforeTheFramesBehindThem) {
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
  std::vector<opendml_writer::part> parts = {{0, 3}};
  parts.insert(parts.end(), 300, opendml_writer::part{16, 0});
  parts.push_back({0, 3});
  opendml_writer::write_movie(path, {parts, true, false, opendml_writer::audio_mode::none});
  player_run run = run_player(dir.path().string(), {path});
  EXPECT_EQ(run.status, 0) << last_line(run.log);
  EXPECT_EQ(run.frames_shown(), 6) << last_line(run.log);
}

}  // namespace
