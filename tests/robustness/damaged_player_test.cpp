// Damaged files through the real player, end to end: open, codec, decode, display (headless),
// exit. Each case breaks one thing in a small movie that ffmpeg makes at test time (DIV3
// video with PCM audio, an idx1 index) and expects the exit status and the log line that
// the player gives for it, no sanitizer report, an end well inside the run's time limit, and
// a peak memory no larger than the undamaged run's plus the file's size and a constant. In
// the sanitizer build every single allocation is held to the file's size and that constant
// too (an allocation above it is a sanitizer report), since an allocation the player never
// touches would not show in the resident size.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "avi_writer.h"
#include "files.h"
#include "player_run.h"
#include "riff_bytes.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

// Beyond the undamaged run's peak, a damaged file may cost its own size (a packet can hold
// at most what the file has) and this much for the rest.
constexpr long SLACK_KB = 16 * 1024;
// The thread sanitizer keeps several bytes of shadow and history for each byte the player
// touches, so what a damaged file may cost beyond the undamaged run grows by as much.
#if defined(__SANITIZE_THREAD__)
constexpr long MEMORY_SCALE = 4;
#else
constexpr long MEMORY_SCALE = 1;
#endif
// A run still going after this long hangs (an undamaged run takes a fraction of a second;
// the deadline is generous so that a busy machine or a slow build never meets it).
constexpr int HANG_SECONDS = 60;

// Where the fields of the fixture lie; found once by their chunk ids.
struct places {
  size_t avih = 0;         // payload of "avih"
  size_t video_strh = 0;   // payload of the video "strh"
  size_t video_strf = 0;   // payload of the video "strf" (a BITMAPINFOHEADER)
  size_t movi_size = 0;    // length field of the "movi" list
  size_t first_video = 0;  // id of the first video chunk in the movie data
  size_t third_video = 0;
  size_t idx1 = 0;                // id of the "idx1" chunk
  size_t first_video_entry = 0;   // the index entry of the first video chunk
  size_t second_video_entry = 0;  // of the second (the first entry decides the index base)
};

size_t find_after(const std::string& bytes, const std::string& what, size_t from = 0) {
  size_t at = bytes.find(what, from);
  if (at == std::string::npos) throw std::runtime_error("fixture has no " + what);
  return at;
}

places locate(const std::string& b) {
  places p;
  p.avih = find_after(b, "avih") + 8;
  p.video_strh = find_after(b, "strh") + 8;
  if (b.compare(p.video_strh, 4, "vids") != 0) throw std::runtime_error("first stream not video");
  p.video_strf = find_after(b, "strf", p.video_strh) + 8;
  size_t movi = find_after(b, "movi");
  p.movi_size = movi - 4;
  p.first_video = find_after(b, "00dc", movi);
  p.third_video = find_after(b, "00dc", find_after(b, "00dc", p.first_video + 4) + 4);
  p.idx1 = find_after(b, "idx1", movi);
  p.first_video_entry = find_after(b, "00dc", p.idx1);
  p.second_video_entry = find_after(b, "00dc", p.first_video_entry + 16);
  return p;
}

struct damage {
  const char* name;
  std::function<void(std::string&, const places&)> apply;
  int status;
  const char* log_line;  // a line (or the start of one) the log must hold
  int min_frames;        // packets that must still reach the codec
};
void PrintTo(const damage& d, std::ostream* os) { *os << d.name; }

void append_stray_movie_list(std::string& b, uint32_t size) {
  b += std::string(376, '\0') + "LIST" + avi_writer::le32(size) + "movi";
}

// The undamaged fixture has 10 frames. Offsets inside the records: AVIStreamHeader dwScale
// 20, dwRate 24; BITMAPINFOHEADER biWidth 4, biHeight 8; index entry dwChunkOffset 8,
// dwChunkLength 12.
const damage damages[] = {
    {"TruncatedInRiffHeader", [](std::string& b, const places&) { b.resize(8); }, 1,
     "Unknown video format.\n", 0},
    {"TruncatedInHeaders", [](std::string& b, const places& p) { b.resize(p.video_strf); }, 1,
     "AVI: missing video stream!? contact the author, it may be a bug :(\n", 0},
    {"TruncatedInThirdFrame", [](std::string& b, const places& p) { b.resize(p.third_video + 20); },
     0, "ds_fill_buffer: EOF reached (stream: video)", 2},
    {"TruncatedInIndex", [](std::string& b, const places& p) { b.resize(p.idx1 + 8 + 16 * 5 + 7); },
     0, "Reading INDEX block, 5 chunks", 3},
    {"TruncatedByOneByte", [](std::string& b, const places&) { b.resize(b.size() - 1); }, 0,
     "Reading INDEX block, 17 chunks", 9},
    {"IndexEntryWithWrongId",
     [](std::string& b, const places& p) { b.replace(p.second_video_entry, 4, "00db"); }, 0,
     "ChunkID mismatch! raw=00dc idx=00db  \n", 9},
    {"IndexEntryWithWrongSize",
     [](std::string& b, const places& p) {
       le32_put(b, p.second_video_entry + 12, le32_at(b, p.second_video_entry + 12) + 7);
     },
     0, "ChunkSize mismatch! raw=", 9},
    {"IndexEntryWithOffsetOutOfRange",
     [](std::string& b, const places& p) { le32_put(b, p.second_video_entry + 8, 0x7FFFFFF0u); }, 0,
     "ChunkOffset out of range!", 9},
    {"IndexEntryWithNegativeOffset",
     [](std::string& b, const places& p) { le32_put(b, p.second_video_entry + 8, 0xFFFFFFF0u); }, 0,
     "ChunkOffset out of range!", 9},
    {"IndexEntryPointingIntoAFrame",
     [](std::string& b, const places& p) {
       le32_put(b, p.second_video_entry + 8, le32_at(b, p.second_video_entry + 8) + 9);
     },
     0, "ChunkID mismatch!", 9},
    {"VideoChunkSizeOf2To31",
     [](std::string& b, const places& p) { le32_put(b, p.first_video + 4, 0x80000000u); }, 0,
     "ChunkSize mismatch! raw=-2147483648", 9},
    {"VideoChunkAndEntrySizeOf2To31",
     [](std::string& b, const places& p) {
       le32_put(b, p.first_video + 4, 0x80000000u);
       le32_put(b, p.first_video_entry + 12, 0x80000000u);
     },
     0, "WARNING!!! chunksize=-2147483648  (id=00dc)", 9},
    {"VideoChunkAndEntrySizeOfAllOnes",
     [](std::string& b, const places& p) {
       le32_put(b, p.first_video + 4, 0xFFFFFFFFu);
       le32_put(b, p.first_video_entry + 12, 0xFFFFFFFFu);
     },
     0, "WARNING!!! chunksize=-1  (id=00dc)", 9},
    {"VideoChunkSizeBeyondTheFile",
     [](std::string& b, const places& p) {
       le32_put(b, p.first_video + 4, 0x7FFFFFF0u);
       le32_put(b, p.first_video_entry + 12, 0x7FFFFFF0u);
     },
     0, "VIDEO CODEC Init OK!!! ;-)\n", 0},
    {"FormatChunkSizeNegative",
     [](std::string& b, const places& p) { le32_put(b, p.video_strf - 4, 0xFFFFFFF0u); }, 0,
     "WARNING!!! chunksize=-56  (id=strf)", 10},
    // Rounded up and less the 40 bytes copied, a length of 2^31 wraps to a skip of nearly
    // 2 GiB: the walk ends there, before the movie data.
    {"FormatChunkSizeOf2To31",
     [](std::string& b, const places& p) { le32_put(b, p.video_strf - 4, 0x80000000u); }, 1,
     "AVI: missing video stream!? contact the author, it may be a bug :(\n", 0},
    {"MovieListLongerThanTheFile",
     [](std::string& b, const places& p) {
       le32_put(b, p.movi_size, le32_at(b, p.movi_size) + 0x100000u);
     },
     0, "ds_fill_buffer: EOF reached (stream: video)", 10},
    // Its end lies beyond 2^31, which no signed 32-bit offset reaches: no movie data at all.
    {"MovieListEndingBeyond2GiB",
     [](std::string& b, const places& p) { le32_put(b, p.movi_size, 0x7FFFFF00u); }, 1,
     "AVI: missing video stream!? contact the author, it may be a bug :(\n", 0},
    // Stray data behind the RIFF chunk, as a real Cinepak file has: zeros, then the header
    // of a movie list that holds no chunk. The movie data found before it is kept.
    {"StrayMovieListRunningPastTheEnd",
     [](std::string& b, const places&) { append_stray_movie_list(b, 0x7FFFFF00u); }, 0,
     "WARNING! movie list at 0x", 10},
    {"StrayMovieListOfSize0", [](std::string& b, const places&) { append_stray_movie_list(b, 0); },
     0, "WARNING! movie list at 0x", 10},
    {"StrayMovieListThatFitsButIsEmpty",
     [](std::string& b, const places&) { append_stray_movie_list(b, 4); }, 0,
     "WARNING! movie list at 0x", 10},
    {"IndexClaimingMillionsOfEntries",
     [](std::string& b, const places& p) { le32_put(b, p.idx1 + 4, 16u * 5'000'000u); }, 0,
     "Reading INDEX block, 18 chunks", 10},
    {"IndexSizeOf2To31",
     [](std::string& b, const places& p) { le32_put(b, p.idx1 + 4, 0x80000000u); }, 0,
     "Reading INDEX block, -134217728 chunks", 10},
    {"ZeroWidth", [](std::string& b, const places& p) { le32_put(b, p.video_strf + 4, 0); }, 1,
     "ICDecompressGetFormat failed: Error -2\n", 0},
    {"ZeroHeight", [](std::string& b, const places& p) { le32_put(b, p.video_strf + 8, 0); }, 1,
     "ICDecompressGetFormat failed: Error -2\n", 0},
    {"NegativeHeight",
     [](std::string& b, const places& p) { le32_put(b, p.video_strf + 8, uint32_t(-48)); }, 1,
     "ICDecompressGetFormat failed: Error -2\n", 0},
    {"HugeWidthAndHeight",
     [](std::string& b, const places& p) {
       le32_put(b, p.video_strf + 4, 0x7FFFFFFFu);
       le32_put(b, p.video_strf + 8, 0x7FFFFFFFu);
     },
     1, "ICDecompressGetFormat failed: Error -2\n", 0},
    {"LargerThanTheBitstream",
     [](std::string& b, const places& p) {
       le32_put(b, p.video_strf + 4, 640);
       le32_put(b, p.video_strf + 8, 480);
     },
     0, "VIDEO:  [DIV3]  640x480  24bpp", 0},
    {"ZeroScale", [](std::string& b, const places& p) { le32_put(b, p.video_strh + 20, 0); }, 0,
     "VIDEO:  [DIV3]  64x48  24bpp  0.00 fps", 10},
    {"ZeroRate", [](std::string& b, const places& p) { le32_put(b, p.video_strh + 24, 0); }, 0,
     "VIDEO:  [DIV3]  64x48  24bpp  0.00 fps", 10},
    {"ZeroScaleAndRate",
     [](std::string& b, const places& p) {
       le32_put(b, p.video_strh + 20, 0);
       le32_put(b, p.video_strh + 24, 0);
     },
     0, "VIDEO:  [DIV3]  64x48  24bpp  0.00 fps", 10},
};

// Packets of `movie` that reach the codec: the run repeated with the recording fake module
// in the codec's place, which logs a line per message, "DECOMPRESS ..." for each packet.
// The real codec's run cannot count them: frames that decode before the window's first
// blitter set-up is done are not drawn, and how many those are depends on how busy the
// machine is.
int packets_reaching_codec(const std::string& dir, const std::string& movie) {
  namespace fs = std::filesystem;
  const fs::path codecs = fs::path(dir) / "recording-codec";
  fs::create_directories(codecs);
  if (!fs::exists(codecs / "divxc32.dll"))
    fs::create_symlink(FAKE_CODEC_MODULE, codecs / "divxc32.dll");
  const std::string log = dir + "/codec.log";
  fs::remove(log);
  run_options options;
  options.env =
      player_environment({{"MORAVEL_CODEC_PATH", codecs.string()}, {"FAKE_CODEC_LOG", log}});
  player_run run = run_player(dir, {movie}, options);
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << run.stderr_text;
  std::string lines = "\n";
  lines += read_file(log);
  return int(count_of(lines, "\nDECOMPRESS "));
}

class DamagedPlayer : public ::testing::TestWithParam<damage> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(have_tool("ffmpeg")) << "ffmpeg is needed to make the fixture (scripts/setup)";
    scoped_temp_dir maker;
    command_result made = run_command(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:v msmpeg4 -vtag DIV3 "
        "-c:a pcm_s16le movie.avi");
    ASSERT_EQ(made.status, 0) << "ffmpeg failed";
    fixture = avi_writer::read_file(maker.file("movie.avi"));
    where = locate(fixture);

    avi_writer::write_file(maker.file("movie.avi"), fixture);
    player_run whole = run_player(maker.path().string(), {"movie.avi"});
    ASSERT_EQ(whole.status, 0) << whole.log << whole.stderr_text;
    ASSERT_NE(whole.log.find("VIDEO CODEC Init OK!!! ;-)\n"), std::string::npos) << whole.log;
    baseline_rss_kb = whole.peak_rss_kb;
  }

  scoped_temp_dir dir;
  static std::string fixture;
  static places where;
  static long baseline_rss_kb;
};
std::string DamagedPlayer::fixture;
places DamagedPlayer::where;
long DamagedPlayer::baseline_rss_kb = 0;

TEST_P(DamagedPlayer, EndsAsThePlayerSays) {
  const damage& d = GetParam();
  std::string bytes = fixture;
  d.apply(bytes, where);
  avi_writer::write_file(dir.file("damaged.avi"), bytes);

  run_options options;
  options.timeout_s = HANG_SECONDS;
  long allocation_limit_mb = long(bytes.size() >> 20) + SLACK_KB / 1024;
  options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:exitcode=86:max_allocation_size_mb=" +
                                               std::to_string(allocation_limit_mb));
  player_run run = run_player(dir.path().string(), {"damaged.avi"}, options);
  std::string context = "log:\n" + run.log + "stderr:\n" + run.stderr_text;
  EXPECT_FALSE(run.timed_out) << context;
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context;
  EXPECT_EQ(run.status, d.status) << context;
  EXPECT_NE(run.log.find(d.log_line), std::string::npos)
      << "expected \"" << d.log_line << "\" in the log\n"
      << context;
  EXPECT_LE(run.frames_shown(), 10) << context;
  if (d.min_frames > 0) {
    EXPECT_GE(run.frames_shown(), 1) << context;
    EXPECT_GE(packets_reaching_codec(dir.path().string(), "damaged.avi"), d.min_frames);
  }
  long limit_kb = baseline_rss_kb + (long(bytes.size() / 1024) + SLACK_KB) * MEMORY_SCALE;
  EXPECT_LE(run.peak_rss_kb, limit_kb)
      << "peak memory " << run.peak_rss_kb << " KiB; undamaged run " << baseline_rss_kb << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPlayer, ::testing::ValuesIn(damages),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
