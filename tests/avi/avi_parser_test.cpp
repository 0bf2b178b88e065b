// The chunk walk on hand-built files: each fixture shows one size rule, clamp or
// numbering rule, checked in the player state and in the log.
#include "avi/avi_parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "avi_writer.h"
#include "base/player_state.h"
#include "player_fixture.h"

namespace {

using namespace avi_writer;

class Parser : public player_fixture {
 protected:
  // Walks `contents` placed after a RIFF header, at the given verbosity.
  void walk(const std::string& contents, int32_t verbosity = 2, int32_t ignore_index = 0) {
    prepare(riff("AVI ", contents));
    player.verbosity = verbosity;
    parse_avi_chunks(ignore_index);
  }
  // A chunk id the walk must reach after the chunk under test has been skipped.
  static std::string marker() { return chunk("MARK", "xy"); }
  bool reached_marker() const { return log().find("CHUNK MARK  len=2\n") != std::string::npos; }

  movie m;
};

struct size_case {
  const char* name;
  std::string chunk_bytes;
  const char* expected_log;  // a part of the log at verbosity 2
};
void PrintTo(const size_case& c, std::ostream* os) { *os << c.name; }

class SizeRules : public Parser, public ::testing::WithParamInterface<size_case> {};

TEST_P(SizeRules, CopyTheRecordAndSkipTheRest) {
  walk(chunk("strh", bytes_of(video_header_for(m))) + chunk("strh", bytes_of(audio_header_for(m))) +
       GetParam().chunk_bytes + marker());
  EXPECT_NE(log().find(GetParam().expected_log), std::string::npos) << log();
  EXPECT_TRUE(reached_marker()) << log();
  EXPECT_EQ(count_of(log(), "WARNING"), 0u);
}

std::string bytes(size_t n, char c = 'z') { return std::string(n, c); }

INSTANTIATE_TEST_SUITE_P(
    Parser, SizeRules,
    ::testing::Values(
        size_case{"avih_56", chunk("avih", bytes(56)), "CHUNK avih  len=56\n"},
        size_case{"avih_64", chunk("avih", bytes(64)), "CHUNK avih  len=64\n"},
        size_case{"audio_strf_18", chunk("strf", bytes(18)), "found 'wf', 18 bytes of 20\n"},
        size_case{"audio_strf_19", chunk("strf", bytes(19)), "found 'wf', 20 bytes of 20\n"},
        size_case{"audio_strf_100", chunk("strf", bytes(100)), "found 'wf', 100 bytes of 20\n"},
        size_case{"junk_19", chunk("JUNK", bytes(19)), "CHUNK JUNK  len=19\n"},
        size_case{"idx1_17", chunk("idx1", bytes(17)),
                  "Reading INDEX block, 1 chunks for 0 frames\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Parser, HeaderRecordsTakeAtMostTheirSize) {
  std::string avih = bytes(56, 'A') + bytes(8, 'B');
  BITMAPINFOHEADER bi = video_format_for(m);
  std::string strf = bytes_of(bi) + bytes(1024, 'P');  // a header and a palette
  walk(chunk("avih", avih) + chunk("strh", bytes_of(video_header_for(m))) + chunk("strf", strf) +
       marker());
  EXPECT_EQ(player.main_header.dwReserved[3], 0x41414141u);
  EXPECT_EQ(std::memcmp(&player.video_format, &bi, sizeof bi), 0);
  EXPECT_TRUE(reached_marker());
}

// The bytes behind a video format's 40-byte header (codec data, a palette) are kept as far
// as the chunk, the file and the cap allow; the walk goes on behind the chunk as before.
struct format_extra_case {
  const char* name;
  std::string strf_chunk;  // the video "strf" chunk, or more chunks ending with one
  std::string kept;        // the bytes expected in video_format_extra
  bool followed = true;    // the file goes on behind it (a marker the walk must reach)
};
void PrintTo(const format_extra_case& c, std::ostream* os) { *os << c.name; }

class VideoFormatExtra : public Parser, public ::testing::WithParamInterface<format_extra_case> {};

TEST_P(VideoFormatExtra, KeepsWhatTheChunkHoldsBehindTheHeader) {
  const format_extra_case& c = GetParam();
  walk(chunk("strh", bytes_of(video_header_for(m))) + c.strf_chunk + (c.followed ? marker() : ""));
  ASSERT_EQ(player.video_format_extra_size, int32_t(c.kept.size()));
  EXPECT_EQ(player.video_format_extra == nullptr, c.kept.empty());
  if (!c.kept.empty()) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(player.video_format_extra), c.kept.size()),
              c.kept);
  }
  EXPECT_EQ(player.video_format.biWidth, 32);  // the header itself as always
  if (c.followed) {
    EXPECT_TRUE(reached_marker()) << log();
  }
}

const std::string kHeader = bytes_of(video_format_for(movie{}));
const std::string kCodecData = "\x01\x02\x03\x04\x05\x06\x07\x08";

INSTANTIATE_TEST_SUITE_P(
    Parser, VideoFormatExtra,
    ::testing::Values(
        format_extra_case{"header_only", chunk("strf", kHeader), ""},
        format_extra_case{"shorter_than_a_header", chunk("strf", kHeader.substr(0, 30)), ""},
        format_extra_case{"codec_data", chunk("strf", kHeader + kCodecData), kCodecData},
        format_extra_case{"odd_length_leaves_its_pad", chunk("strf", kHeader + "123456789"),
                          "123456789"},
        format_extra_case{"palette", chunk("strf", kHeader + bytes(1024, 'P')), bytes(1024, 'P')},
        format_extra_case{"beyond_the_cap",
                          chunk("strf", kHeader + bytes(size_t(VIDEO_FORMAT_EXTRA_MAX) + 6, 'c')),
                          bytes(size_t(VIDEO_FORMAT_EXTRA_MAX), 'c')},
        // Lengths of 2^31 and more keep nothing: the rest of 2^31 is a skip of nearly 2 GiB,
        // which ends the walk; a negative rest is warned about and the walk reads on behind
        // the header.
        format_extra_case{"length_of_2_to_31", chunk("strf", kHeader + kCodecData, 0x80000000u), "",
                          false},
        format_extra_case{"negative_length", chunk("strf", kHeader, 0xFFFFFFF0u), ""},
        // Claims 1000 bytes; the file ends 8 bytes behind the header.
        format_extra_case{"file_ends_inside", chunk("strf", kHeader + kCodecData, 1000u, false),
                          kCodecData, false},
        format_extra_case{"a_later_video_stream_replaces_them",
                          chunk("strf", kHeader + bytes(4, 'x')) +
                              chunk("strh", bytes_of(video_header_for(movie{}))) +
                              chunk("strf", kHeader + kCodecData),
                          kCodecData}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Parser, OddAudioFormatCopiesItsPadByte) {
  std::memset(&player.wf, 0xEE, sizeof player.wf);
  walk(chunk("strh", bytes_of(audio_header_for(m))) + chunk("strf", bytes(19, 'w')));
  const uint8_t* wf = reinterpret_cast<const uint8_t*>(&player.wf);
  EXPECT_EQ(wf[18], 'w');
  EXPECT_EQ(wf[19], 0);     // the pad byte
  EXPECT_EQ(wf[20], 0xEE);  // untouched
}

TEST_F(Parser, ListsAreEnteredAndOnlyMoviIsSkipped) {
  std::string movi = list("movi", chunk("00dc", bytes(10)) + chunk("strh", bytes(56)));
  walk(list("hdrl", list("strl", chunk("JUNK", bytes(3)))) + movi + marker(), 2);
  EXPECT_EQ(player.movie_start, 12 + 12 + 12 + 12 + 12);
  EXPECT_EQ(player.movie_end, player.movie_start + 18 + 64);
  EXPECT_NE(log().find("LIST hdrl  len=24\n"), std::string::npos);
  EXPECT_NE(log().find("LIST strl  len=12\nCHUNK JUNK  len=3\nLIST movi  len=82\n"),
            std::string::npos)
      << log();
  char found[64];
  std::snprintf(found, sizeof found, "Found movie at 0x%X - 0x%X\n", uint32_t(player.movie_start),
                uint32_t(player.movie_end));
  EXPECT_NE(log().find(found), std::string::npos);
  EXPECT_EQ(count_of(log(), "CHUNK 00dc"), 0u);  // movie chunks are not walked
  EXPECT_TRUE(reached_marker());
}

// The movi list's length as its writer left it. Placeholders that no finished file holds
// (0 or 4 with chunks behind, 2^31 and more) make the movie data end at the end of the
// file; any other length keeps its meaning, also one that runs past a truncated file's end.
struct movie_end_case {
  const char* name;
  int64_t list_length;  // -1: the list's true length
  bool chunks_follow;
  bool to_file_end;  // else movie_start + length - 4
};
void PrintTo(const movie_end_case& c, std::ostream* os) { *os << c.name; }

class MovieEnd : public Parser, public ::testing::WithParamInterface<movie_end_case> {};

TEST_P(MovieEnd, PlaceholderLengthsEndAtTheFilesEnd) {
  const movie_end_case& c = GetParam();
  std::string data = c.chunks_follow ? chunk("00dc", bytes(10)) + chunk("01wb", bytes(7)) : "";
  uint32_t length = c.list_length >= 0 ? uint32_t(c.list_length) : uint32_t(4 + data.size());
  std::string file =
      riff("AVI ", chunk("strh", bytes_of(video_header_for(m))) + list("movi", data, length));
  prepare(file);
  player.verbosity = 1;
  parse_avi_chunks(0);
  const int32_t start = 12 + 64 + 12;
  EXPECT_EQ(player.movie_start, start);
  const int32_t expected =
      c.to_file_end ? int32_t(file.size()) : int32_t(uint32_t(start) + length - 4u);
  EXPECT_EQ(player.movie_end, expected);
  char found[64];
  std::snprintf(found, sizeof found, "Found movie at 0x%X - 0x%X\n", start, expected);
  EXPECT_NE(log().find(found), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Parser, MovieEnd,
                         ::testing::Values(movie_end_case{"FfmpegKilledOrPiped", 0xFFFFFFFFu, true,
                                                          true},
                                           movie_end_case{"TwoTo31", 0x80000000u, true, true},
                                           movie_end_case{"AvimuxKilled", 4, true, true},
                                           movie_end_case{"ZeroWithChunks", 0, true, true},
                                           movie_end_case{"EmptyListAtTheEnd", 4, false, false},
                                           movie_end_case{"PastATruncatedEnd", 5000, true, false},
                                           movie_end_case{"Finished", -1, true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Parser, FormatBeforeAnyStreamHeaderIsSkipped) {
  walk(chunk("strf", bytes(40, 'q')) + marker());
  EXPECT_EQ(player.video_format.biSize, 0u);
  EXPECT_EQ(player.d_video->stream_no, -1);
  EXPECT_TRUE(reached_marker());
}

TEST_F(Parser, IgnoreIndexLeavesTheIndexUnloaded) {
  std::string index = idx1({{fcc("00dc"), 0x10, 4, 10}});
  walk(index, 1, 1);
  EXPECT_EQ(player.index_count, 0);
  movie_reset();
  walk(index, 1, 0);
  EXPECT_EQ(player.index_count, 1);
  EXPECT_EQ(player.index_table[0].dwChunkLength, 10u);
}

TEST_F(Parser, StreamNumbersNameTheFirstStreamOfEachKind) {
  movie second = m;
  second.width = 64;
  std::string v1 = list("strl", chunk("strh", bytes_of(video_header_for(m))) +
                                    chunk("strf", bytes_of(video_format_for(m))));
  std::string v2 = list("strl", chunk("strh", bytes_of(video_header_for(second))) +
                                    chunk("strf", bytes_of(video_format_for(second))));
  std::string a = list("strl", chunk("strh", bytes_of(audio_header_for(m))) +
                                   chunk("strf", bytes_of(audio_format_for(m)).substr(0, 18)));
  walk(v1 + v2 + a, 1);
  EXPECT_EQ(player.d_video->stream_no, 0);
  EXPECT_EQ(player.d_audio->stream_no, 2);
  EXPECT_EQ(player.video_format.biWidth, 64);  // the last video stream's format
  movie_reset();
  walk(a + v1, 1);
  EXPECT_EQ(player.d_audio->stream_no, 0);
  EXPECT_EQ(player.d_video->stream_no, 1);
}

struct damaged_case {
  const char* name;
  std::string chunk_bytes;
  const char* warning;  // "" for none
  int32_t index_count;
};
void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.name; }

class DamagedLengths : public Parser, public ::testing::WithParamInterface<damaged_case> {};

TEST_P(DamagedLengths, AreWarnedAboutAndNothingIsSkipped) {
  walk(chunk("strh", bytes_of(audio_header_for(m))) + GetParam().chunk_bytes, 1);
  std::string w = GetParam().warning;
  if (w.empty()) {
    EXPECT_EQ(count_of(log(), "WARNING"), 0u) << log();
  } else {
    EXPECT_NE(log().find(w), std::string::npos) << log();
  }
  EXPECT_EQ(player.index_count, GetParam().index_count);
}

INSTANTIATE_TEST_SUITE_P(
    Parser, DamagedLengths,
    ::testing::Values(
        damaged_case{"negative_avih_still_copies_56", chunk("avih", bytes(60), 0xFFFFFFF0u),
                     "WARNING!!! chunksize=-72  (id=avih)\n", 0},
        damaged_case{"negative_junk", chunk("JUNK", "", 0xFFFFFFF0u),
                     "WARNING!!! chunksize=-16  (id=JUNK)\n", 0},
        damaged_case{"negative_audio_format_copies_nothing", chunk("strf", "", 0xFFFFFFF0u), "", 0},
        damaged_case{"negative_index_loads_nothing", chunk("idx1", "", 0xFFFFFFE0u), "", -2},
        damaged_case{"index_longer_than_the_file",
                     chunk("idx1", bytes(32), 0x7FFFFFF0u) + chunk("JUNK", bytes(4)),
                     "stream_seek: WARNING! Can't seek to 0x", 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Parser, FileEndingInsideAnIdEndsTheWalkSilently) {
  walk(marker() + "MA", 1);
  EXPECT_EQ(log(), "");
}

// A movi list at the very end of a file without index, longer than 8192 bytes and ending
// inside the file's last page: its skip fails with the seek warning, and the movie data in
// that page is not read as header chunks (here an idx1 and a strf at the page's start).
TEST_F(Parser, WalkEndsWhereTheLastSkipRunsOutOfFile) {
  std::string decoy = chunk("idx1", bytes_of(AVIINDEXENTRY{fcc("00dc"), 0, 4, 4})) +
                      chunk("strf", bytes(40, 'd')) + chunk("JUNK", "", 0xFFFFFFF0u);
  const size_t movie_start = 12 + 64 + 12, last_page = 12288;
  std::string movi_data = chunk("00dc", bytes(last_page - movie_start - 16)) + chunk("00dc", decoy);
  std::string file =
      riff("AVI ", chunk("strh", bytes_of(video_header_for(m))) + list("movi", movi_data));
  ASSERT_EQ(file.substr(last_page, 4), "idx1");
  ASSERT_NE(file.size() % 4096, 0u);
  prepare(file);
  parse_avi_chunks(0);
  EXPECT_EQ(count_of(log(), "stream_seek: WARNING! Can't seek to 0x"), 1u) << log();
  EXPECT_EQ(count_of(log(), "chunksize"), 0u);
  EXPECT_EQ(count_of(log(), "INDEX"), 0u);
  EXPECT_EQ(player.index_count, 0);
  EXPECT_EQ(player.video_format.biSize, 0u);
}

TEST_F(Parser, WholeMovieHeadersAreDumpedInFileOrder) {
  m.chunks = {{"00dc", bytes(10), {}}};
  walk(build(m).bytes.substr(12), 2);
  std::string l = log();
  size_t avi = l.find("======= AVI Header ======="), video = l.find("Type: vids"),
         audio = l.find("Type: auds"), wave = l.find("======= WAVE Format ======="),
         movie_found = l.find("Found movie"),
         index = l.find("Reading INDEX block, 1 chunks for 1 frames");
  EXPECT_LT(avi, video);
  EXPECT_LT(video, audio);
  EXPECT_LT(audio, wave);
  EXPECT_LT(wave, movie_found);
  EXPECT_LT(movie_found, index);
  EXPECT_NE(l.find("    0:  00dc    10  00000004 ("), std::string::npos) << l;
  EXPECT_EQ(player.index_count, 1);
}

}  // namespace
