// The open step on files from the test's AVI writer: signature, index base, layout
// decision, video and audio checks, audio classification and fps, as the log shows them.
// Fatal ends run in a child process (death tests) and are judged by status and log.
#include "avi/open_movie.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "avi_writer.h"
#include "base/player_state.h"
#include "demux/demux.h"
#include "player_fixture.h"
#include "stream/stream.h"

namespace {

using namespace avi_writer;

movie_chunk video(size_t n) { return {"00dc", std::string(n, 'v'), {}}; }
movie_chunk audio(size_t n) { return {"01wb", std::string(n, 'a'), {}}; }

// Four chunks of four different sizes, so a packet's length tells which chunk it came from. Video
// comes first, so index entry 0 is video and entry 1 audio; the tests that edit entries or chunks
// rely on this order.
movie plain_movie() {
  movie m;
  m.chunks = {video(10), audio(6), video(12), audio(8)};
  return m;
}

// Refers to index entry i inside the built bytes, so a test can change it before the file is
// written. Entries of 16 bytes start behind the 8-byte chunk header: entry 1 lies at index_offset
// + 24. Resizing b.bytes can invalidate the reference.
AVIINDEXENTRY& entry(built& b, int i) {
  return *reinterpret_cast<AVIINDEXENTRY*>(&b.bytes[size_t(b.index_offset) + 8 + 16 * size_t(i)]);
}

class OpenMovie : public player_fixture {};

TEST_F(OpenMovie, MissingFileIsReportedWithItsPath) {
  EXPECT_EQ(open_movie("nope.avi"), 1);
  EXPECT_EQ(open_movie(nullptr), 1);
  EXPECT_EQ(log(), "File not found: 'nope.avi'\nFile not found: '(null)'\n");
  EXPECT_EQ(player.stream, nullptr);
}

TEST_F(OpenMovie, InterleavedFileOpensWithAudio) {
  built b = build(plain_movie());
  ASSERT_EQ(open(b.bytes), 0);
  EXPECT_EQ(player.file_layout, LAYOUT_INTERLEAVED);
  EXPECT_EQ(player.has_video, 2);
  EXPECT_EQ(player.has_audio, 2);
  // The test has taken no packet yet: the open step itself loads the first chunk of each stream,
  // here 10 and 6 bytes.
  EXPECT_EQ(player.d_video->cur_len, 10);
  EXPECT_EQ(player.d_audio->cur_len, 6);
  EXPECT_EQ(player.fps, 25.0f);
  std::string l = log();
  EXPECT_EQ(l.rfind("Detected AVI file format!\n", 0), 0u);
  // movie_start lies just behind the "movi" id, so the logged base, 4 less, is the position of the
  // id. Comparing the log's end also fixes the order of these four lines.
  std::string tail = "AVI index offset: " + std::to_string(b.movie_start - 4) +
                     "\ndetected AVI audio format: 2\nAVI: Searching for audio stream (id:1)\n"
                     "file successfully opened (has_audio=2 has_video=2)\n";
  EXPECT_EQ(l.substr(l.size() - tail.size()), tail) << l;
}

TEST_F(OpenMovie, IndexBaseFollowsTheFirstOffset) {
  struct {
    index_mode mode;
    bool from_movi;
  } cases[] = {{index_mode::from_movi, true}, {index_mode::from_file, false}};
  for (const auto& c : cases) {
    movie m = plain_movie();
    m.index = c.mode;
    built b = build(m);
    ASSERT_EQ(open(b.bytes), 0);
    // Index offsets count either from the "movi" id or from the start of the file, and the base
    // makes up the difference. Both kinds must lead to the same two video chunks.
    EXPECT_EQ(player.index_base, c.from_movi ? b.movie_start - 4 : 0);
    EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 12}));
    movie_reset();
  }
}

// The first audio chunk, as the index places it, lies `distance` bytes behind the first video
// chunk.
struct distance_case {
  int32_t distance;
  bool force;
  bool non_interleaved;
};
// "distance_1048577", "distance_minus1048577_forced".
std::string name_of(const distance_case& c) {
  // GoogleTest names hold only letters, digits and underscores, so the minus sign is spelled out.
  // Widening before the negation keeps the lowest 32-bit value from overflowing.
  std::string name = "distance_" + std::string(c.distance < 0 ? "minus" : "") +
                     std::to_string(c.distance < 0 ? -int64_t(c.distance) : int64_t(c.distance));
  return c.force ? name + "_forced" : name;
}
void PrintTo(const distance_case& c, std::ostream* os) { *os << name_of(c); }

class InterleaveDistance : public OpenMovie, public ::testing::WithParamInterface<distance_case> {};

TEST_P(InterleaveDistance, DecidesTheLayout) {
  movie m = plain_movie();
  built b = build(m);
  // Only the index entry of the first audio chunk changes; the chunk itself stays in place. A
  // negative distance turns into a large unsigned number, and the sum wraps modulo 2^32 to the
  // first offset less 1048577.
  entry(b, 1).dwChunkOffset = entry(b, 0).dwChunkOffset + uint32_t(GetParam().distance);
  player.force_non_interleaved = GetParam().force;
  ASSERT_EQ(open(b.bytes), 0);
  bool ni = GetParam().non_interleaved;
  EXPECT_EQ(count_of(log(), "Detected NON-INTERLEAVED AVI file-format!\n"), ni ? 1u : 0u);
  EXPECT_EQ(player.file_layout, ni ? LAYOUT_NON_INTERLEAVED : LAYOUT_INTERLEAVED);
  EXPECT_EQ(player.demux->layout, player.file_layout);
}

// The limit is 1 MiB in either direction: 1048576 still counts as interleaved, 1048577 does not. A
// distance of 26 is far below it, so there the force flag alone decides.
INSTANTIATE_TEST_SUITE_P(OpenMovie, InterleaveDistance,
                         ::testing::Values(distance_case{1048576, false, false},
                                           distance_case{1048577, false, true},
                                           distance_case{-1048577, false, true},
                                           distance_case{26, true, true}),
                         [](const auto& param_info) { return name_of(param_info.param); });

TEST_F(OpenMovie, IndexWithoutAudioEntriesStaysInterleavedAndSilent) {
  movie m = plain_movie();
  // Chunks 1 and 3 are the audio: they stay in the file but get no index entry. Without indexed
  // audio the demuxer ends up with the interleaved layout even though the other one is forced.
  m.chunks[1].indexed = m.chunks[3].indexed = false;
  player.force_non_interleaved = 1;
  ASSERT_EQ(open(build(m).bytes), 0);
  EXPECT_EQ(player.demux->layout, LAYOUT_INTERLEAVED);
  EXPECT_EQ(player.has_audio, 0);
  EXPECT_NE(log().find("AVI_NI: No audio stream found -> nosound\n"), std::string::npos);
  EXPECT_NE(log().find("detected AVI audio format: 0\n"), std::string::npos);
}

TEST_F(OpenMovie, NoIndexForcedReadsSequentially) {
  movie m = plain_movie();
  m.index = index_mode::none;
  player.force_non_interleaved = 1;
  built b = build(m);
  ASSERT_EQ(open(b.bytes), 0);
  EXPECT_NE(log().find("Using NON-INTERLEAVED Broken AVI file-format!\n"), std::string::npos);
  // The two layout fields differ here: the demuxer goes without an index, while player.file_layout
  // keeps the value of an interleaved file.
  EXPECT_EQ(player.demux->layout, LAYOUT_NO_INDEX);
  EXPECT_EQ(player.file_layout, LAYOUT_INTERLEAVED);
  EXPECT_EQ(count_of(log(), "AVI index offset"), 0u);
}

struct audio_case {
  int32_t tag;
  int32_t override_code;
  int32_t has_audio;
  const char* codec_line;  // "" when none is written
};
// "tag_0055", "tag_0001_as_2" (with an override of the audio format).
std::string name_of(const audio_case& c) {
  char name[48];
  std::snprintf(name, sizeof name, "tag_%04X", unsigned(c.tag));
  return c.override_code ? std::string(name) + "_as_" + std::to_string(c.override_code) : name;
}
void PrintTo(const audio_case& c, std::ostream* os) { *os << name_of(c); }

class AudioFormat : public OpenMovie, public ::testing::WithParamInterface<audio_case> {};

TEST_P(AudioFormat, IsClassifiedByTag) {
  movie m = plain_movie();
  m.audio_tag = GetParam().tag;
  // Must be set before the open. With 2 given for the unknown tag 0x1234 the result is 2 and no
  // codec line is logged; without it the same tag is detected as 4, finds no codec and ends as 0.
  player.audio_format_override = GetParam().override_code;
  ASSERT_EQ(open(build(m).bytes), 0);
  EXPECT_EQ(player.has_audio, GetParam().has_audio);
  EXPECT_NE(log().find("detected AVI audio format: "), std::string::npos);
  std::string line = GetParam().codec_line;
  if (line.empty()) {
    EXPECT_EQ(count_of(log(), "win32 audio codec"), 0u);
  } else {
    EXPECT_NE(log().find(line), std::string::npos) << log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    OpenMovie, AudioFormat,
    ::testing::Values(
        audio_case{0x0001, 0, 2, ""}, audio_case{0x0006, 0, 5, ""}, audio_case{0x0031, 0, 6, ""},
        audio_case{0x0032, 0, 6, ""}, audio_case{0x0050, 0, 1, ""}, audio_case{0x2000, 0, 3, ""},
        audio_case{0x0055, 0, 4, "win32 audio codec: 'l3codeca.acm'\n"},
        audio_case{0x1234, 0, 0,
                   "detected AVI audio format: 4\n"
                   "UNKNOWN audio codec: 0x1234\n"
                   "If you know this audio format and codec, you can edit codecs in the source!\n"
                   "Please contact the author, send this movie to be supported by future version.\n"
                   "win32 audio codec: '(null)'\n"},
        audio_case{0x1234, 2, 2, ""}, audio_case{0x0000, 0, 0, ""}),
    [](const auto& param_info) { return name_of(param_info.param); });

TEST_F(OpenMovie, FrameRateIsRateOverScale) {
  // A scale of 0 must give 0 fps rather than a division by zero, and 0 fps must not stop the
  // reading: both video chunks arrive in every case.
  struct {
    uint32_t rate, scale;
    float fps;
  } cases[] = {{30000, 1001, 29.97003f}, {25, 1, 25.0f}, {25, 0, 0.0f}, {0, 0, 0.0f}};
  for (const auto& c : cases) {
    movie m = plain_movie();
    m.rate = c.rate;
    m.scale = c.scale;
    ASSERT_EQ(open(build(m).bytes), 0);
    EXPECT_FLOAT_EQ(player.fps, c.fps);
    EXPECT_EQ(drain_sizes(player.d_video).size(), 2u);
    movie_reset();
  }
}

TEST_F(OpenMovie, ResetAllowsAnotherRunInTheSameProcess) {
  built b = build(plain_movie());
  std::vector<int32_t> first, second;
  ASSERT_EQ(open(b.bytes), 0);
  first = drain_sizes(player.d_video);
  std::string first_log = log();
  movie_reset();
  // The logs are compared as a whole, so the first run's file has to go before the second run
  // writes its own. State that survives the reset can then show up as a different line or packet
  // size.
  std::remove("tenvok.log");
  ASSERT_EQ(open(b.bytes), 0);
  second = drain_sizes(player.d_video);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first_log, log());
}

struct fatal_case {
  const char* name;
  std::string (*bytes)();
  const char* message;
  const char* absent;  // a line the log must not hold ("" for none)
};
void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.name; }

class FatalOpen : public OpenMovie, public ::testing::WithParamInterface<fatal_case> {};

TEST_P(FatalOpen, EndsWithStatusOneAfterTheMessage) {
  std::string path = write(GetParam().bytes());
  // The fatal path ends the process, so the open runs in a child. Its changes to player are lost,
  // but its log file remains for the checks below. The empty pattern accepts any output on stderr.
  EXPECT_EXIT(open_movie(path.c_str()), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(log().find(GetParam().message), std::string::npos) << log();
  if (*GetParam().absent) {
    EXPECT_EQ(count_of(log(), GetParam().absent), 0u) << log();
  }
}

INSTANTIATE_TEST_SUITE_P(
    OpenMovie, FatalOpen,
    ::testing::Values(
        fatal_case{"wave_form", [] { return riff("WAVE", chunk("fmt ", std::string(16, '\0'))); },
                   "Unknown video format.\n", "Detected AVI"},
        fatal_case{"index_without_video",
                   [] {
                     movie m;
                     m.chunks = {audio(6), audio(8)};
                     return build(m).bytes;
                   },
                   "AVI_NI: missing video stream!? contact the author, it may be a bug :(\n", ""},
        fatal_case{"no_video_chunks",
                   [] {
                     // The same audio chunks as in the case before, but without an index: the
                     // message now starts with "AVI:" instead of "AVI_NI:".
                     movie m;
                     m.index = index_mode::none;
                     m.chunks = {audio(6), audio(8)};
                     return build(m).bytes;
                   },
                   "AVI: missing video stream!? contact the author, it may be a bug :(\n", ""},
        fatal_case{"not_riff", [] { return "JUNK" + build(plain_movie()).bytes.substr(4); },
                   "AVI: missing video stream!? contact the author, it may be a bug :(\n",
                   "Detected AVI"},
        fatal_case{"audio_piling_up_before_video",
                   [] {
                     movie m;
                     m.index = index_mode::none;
                     // Audio met on the way to the first video chunk is queued. 2048 packets of 2
                     // bytes make the 4096 bytes named in the message, and the search gives up
                     // there although a video chunk follows.
                     for (int i = 0; i < 2048; ++i) m.chunks.push_back(audio(2));
                     m.chunks.push_back(video(10));
                     return build(m).bytes;
                   },
                   "\nDEMUXER: Too many (2048 in 4096 bytes) audio packets in the buffer!\n"
                   "(maybe you play a non-interleaved stream/file or audio codec failed)\n"
                   "ds_fill_buffer: EOF reached (stream: video)  \n"
                   "AVI: missing video stream!?",
                   ""},
        fatal_case{"empty_file", [] { return std::string(); },
                   "stream_seek: WARNING! Can't seek to 0x0 !\n", "Detected AVI"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Chunks of 2 to 4 GiB, whose lengths a 32-bit reader takes as negative, in a sparse file of
// more than 2 GiB: two JUNK chunks of 3 GiB that reserve room before the movie list and one
// of 2.5 GiB between its frames. They are skipped, not read through, by the header walk
// and by the walk through the movie data, and every frame is read.
long long bytes_read = 0;
// A plain function pointer carries no state, so the count lives outside. Results of 0 (the end)
// and -1 (an error) are passed on without being counted.
long counting_read(int32_t handle, void* buffer, long count) {
  long n = static_cast<long>(::read(handle, buffer, size_t(count)));
  if (n > 0) bytes_read += n;
  return n;
}

TEST_F(OpenMovie, ChunksOf2To4GiBInALargeFileAreSkippedNotRead) {
  constexpr int64_t GiB = int64_t(1) << 30;
  movie m = plain_movie();
  std::string headers = riff(
      "AVI ", list("hdrl", chunk("avih", bytes_of(main_header_for(m))) +
                               list("strl", chunk("strh", bytes_of(video_header_for(m))) +
                                                chunk("strf", bytes_of(video_format_for(m))))));
  std::vector<std::pair<int64_t, std::string>> pieces = {{0, headers}};
  int64_t pos = int64_t(headers.size());
  // Records only the 8-byte header and moves pos over the payload, which stays a hole in the file.
  // A length of 3 GiB is 0xC0000000, or -1073741824 as a signed 32-bit number.
  auto junk = [&](int64_t payload) {
    pieces.emplace_back(pos, "JUNK" + le32(uint32_t(payload)));
    pos += 8 + payload;
  };
  junk(3 * GiB);
  junk(3 * GiB);
  const int64_t movi = pos;
  pos += 12;
  std::vector<int64_t> frames;
  auto frame = [&]() {
    frames.push_back(pos);
    pieces.emplace_back(pos, chunk("00dc", std::string(10, 'v')));
    pos += 18;
  };
  frame();
  junk(5 * GiB / 2);
  frame();
  frame();
  // Written last because the length is known only now: 4 bytes of id, three frames of 18, a JUNK
  // header of 8 and its 2684354560 bytes make 2684354626, which fits an unsigned 32-bit field but
  // not a signed one.
  pieces.emplace_back(movi, "LIST" + le32(uint32_t(pos - movi - 8)) + "movi");
  std::vector<AVIINDEXENTRY> entries;
  // Offsets count from the "movi" id at movi + 8: the first frame gets 4, the second 4 + 18 + 8 +
  // 2684354560 = 2684354590. The JUNK chunk gets no entry.
  for (int64_t f : frames) entries.push_back({fcc("00dc"), 0x10, uint32_t(f - (movi + 8)), 10});
  pieces.emplace_back(pos, idx1(entries));
  pos += int64_t(idx1(entries).size());

  const std::string path = dir.file("big.avi");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Sets the full size of about 8.5 GiB at once; ranges that are not written read as zeros. Each
  // piece then goes to its own offset, so their order in the vector does not matter.
  ASSERT_EQ(::ftruncate(fd, pos), 0);
  for (const auto& [at, bytes] : pieces)
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
  ::close(fd);

  const stream_file_calls real_calls = stream_file;
  // With the index ignored, the frames behind the 2.5 GiB chunk can be found only by walking the
  // movie data across it.
  for (int32_t ignore_index : {0, 1}) {
    SCOPED_TRACE(ignore_index);
    movie_reset();
    player.ignore_index = ignore_index;
    bytes_read = 0;
    stream_file.read = counting_read;
    ASSERT_EQ(open_movie(path.c_str()), 0);
    EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 10, 10}));
    stream_file = real_calls;
    // The stream reads at most 4096 bytes at a time, so fewer than 16 full blocks are allowed.
    // Reading through even the smallest JUNK chunk would count 2684354560 bytes.
    EXPECT_LT(bytes_read, 64 * 1024);
    EXPECT_EQ(log().find("WARNING!!! chunksize"), std::string::npos) << log();
  }
}

}  // namespace
