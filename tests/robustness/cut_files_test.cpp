// Files that end inside a chunk, the way a download or copy that stopped early leaves them:
// a movie made at test time by ffmpeg, laid out interleaved (with and without an index),
// non-interleaved with an index and without one, and cut a few bytes into a chunk. The
// index is moved in front of the movie data where a case needs it to survive the cut.
// The cut chunk is still queued as far as the file holds it, and the stream is then at its
// end, exactly as a full-length read of that chunk would leave it: no reading on, no
// walking back through the index, and in the non-interleaved layouts, which seek between
// the two streams, no further packet of either stream. Each case is read the way the
// playback thread reads it (open, audio dropped, every video packet taken) and, where the
// built-in settings reach its layout, played by the real player headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "avi_reorder.h"
#include "avi_writer.h"
#include "base/player_state.h"
#include "player_fixture.h"
#include "player_run.h"
#include "riff_bytes.h"
#include "run_command.h"
#include "shown_frames.h"

namespace {

// File offsets of the chunks of the movie data whose id starts with `id` ("00d" for the
// video, "01w" for the audio), in file order, those of "rec " lists in their place.
void movie_chunks_in(const std::string& b, size_t begin, size_t end, const std::string& id,
                     std::vector<size_t>* found) {
  riff_walk(b, begin, end, [&](const riff_chunk& c) {
    if (c.id == "LIST")
      movie_chunks_in(b, c.at + 12, c.at + 8 + c.length, id, found);
    else if (c.id.substr(0, id.size()) == id)
      found->push_back(c.at);
  });
}
std::vector<size_t> movie_chunks(const std::string& b, const std::string& id) {
  size_t movi = 0, movi_end = 0;
  riff_walk(b, 12, b.size(), [&](const riff_chunk& c) {
    if (!movi && c.is_list("movi")) {
      movi = c.at;
      movi_end = c.at + 8 + c.length;
    }
  });
  std::vector<size_t> found;
  if (movi) movie_chunks_in(b, movi + 12, movi_end, id, &found);
  return found;
}

std::string hex(size_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%zX", v);
  return text;
}

struct cut_case {
  const char* name;
  // The file as laid out before the cut: from the made file.
  std::function<std::string(const std::string&)> layout;
  const char* cut_id;  // the file is cut 10 bytes into the payload of chunk `cut_n` of these
  int cut_n;
  bool force_non_interleaved;  // not a built-in setting: read in process only
  int packets;                 // video packets before the end
  // Each must be in the log; "@V1" stands for the second video chunk's offset in hex.
  std::vector<std::string> log_lines;
  std::vector<std::string> absent;  // none of these may be
  size_t seek_warnings;  // the header walk's, which runs past the cut, and those of fills
};
void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

// 25 frames of MS MPEG-4 v3 with PCM audio; %s is the output file.
const char* kMaker =
    "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i "
    "sine=frequency=440:sample_rate=22050 -t 1 -c:v msmpeg4 -vtag DIV3 -c:a pcm_s16le %s";
std::string as_made(const std::string& avi) { return avi; }
std::string index_first(const std::string& avi) { return avi_index_before_movie(avi); }
std::string grouped_index_first(const std::string& avi) {
  return avi_index_before_movie(avi_regroup_streams(avi, true, 1100000));
}
std::string grouped_without_index(const std::string& avi) {
  return avi_regroup_streams(avi, false, 1100000);
}

const std::string kSeekWarning = "stream_seek: WARNING! Can't seek to 0x";
const std::string kOpened2 = "file successfully opened (has_audio=2 has_video=2)\n";

const cut_case cases[] = {
    {"InterleavedIndexed",
     index_first,
     "00d",
     3,
     false,
     4,
     {"Reading INDEX block, ", kOpened2, "ds_fill_buffer: EOF reached (stream: video)"},
     {"ChunkID mismatch!", "ChunkSize mismatch!"},
     1},
    {"InterleavedWithoutIndex",
     as_made,
     "00d",
     3,
     false,
     4,
     {kOpened2, "ds_fill_buffer: EOF reached (stream: video)"},
     {"Reading INDEX block"},
     1},
    // The audio chunk is read to the end of the file, so the audio is found; the next video
    // fill seeks back to the second video chunk and fails there: the stream is at its end.
    {"NonInterleavedIndexedCutInFirstAudio",
     grouped_index_first,
     "01w",
     0,
     false,
     1,
     {"Detected NON-INTERLEAVED AVI file-format!\n", kOpened2, kSeekWarning + "@V1 !\n"},
     {},
     2},
    // Cut before the audio: the audio fill's seek fails, which ends the video as well.
    {"NonInterleavedIndexedCutInVideo",
     grouped_index_first,
     "00d",
     3,
     false,
     1,
     {"Detected NON-INTERLEAVED AVI file-format!\n", "AVI: No Audio stream found...  ->nosound\n",
      "file successfully opened (has_audio=0 has_video=2)\n", kSeekWarning + "@V1 !\n"},
     {},
     3},
    {"NonInterleavedWithoutIndexCutInFirstAudio",
     grouped_without_index,
     "01w",
     0,
     true,
     1,
     {"Using NON-INTERLEAVED Broken AVI file-format!\n", kOpened2, kSeekWarning + "@V1 !\n"},
     {},
     2},
};

class CutFiles : public player_fixture, public ::testing::WithParamInterface<cut_case> {
 protected:
  // Makes the movie, lays it out and cuts it; the second video chunk's offset in `v1`.
  std::string make(size_t* v1) {
    const cut_case& c = GetParam();
    if (!have_tool("ffmpeg")) ADD_FAILURE() << "ffmpeg is needed (scripts/setup installs it)";
    std::string made = dir.file("made.avi");
    char command[1024];
    std::snprintf(command, sizeof command, kMaker, shell_quote(made).c_str());
    EXPECT_EQ(run_command(command).status, 0) << command;
    std::string bytes = c.layout(avi_writer::read_file(made));
    std::vector<size_t> at = movie_chunks(bytes, c.cut_id);
    std::vector<size_t> video = movie_chunks(bytes, "00d");
    if (at.size() <= size_t(c.cut_n) || video.size() < 2) {
      ADD_FAILURE() << "the made file has too few chunks";
      return bytes;
    }
    EXPECT_GT(le32_at(bytes, at[size_t(c.cut_n)] + 4), 10u);
    *v1 = video[1];
    bytes.resize(at[size_t(c.cut_n)] + 8 + 10);
    return bytes;
  }

  void expect_log(const std::string& text, size_t v1, const std::string& who) {
    const cut_case& c = GetParam();
    for (std::string line : c.log_lines) {
      if (size_t p = line.find("@V1"); p != std::string::npos) line.replace(p, 3, hex(v1));
      EXPECT_NE(text.find(line), std::string::npos) << who << " log lacks " << line << "\n" << text;
    }
    for (const std::string& line : c.absent)
      EXPECT_EQ(text.find(line), std::string::npos) << who << " log has " << line << "\n" << text;
    EXPECT_EQ(count_of(text, kSeekWarning), c.seek_warnings) << who << "\n" << text;
  }
};

TEST_P(CutFiles, EndAtTheCutChunk) {
  const cut_case& c = GetParam();
  size_t v1 = 0;
  std::string bytes = make(&v1);

  player.force_non_interleaved = c.force_non_interleaved;
  ASSERT_EQ(open(bytes), 0) << log();
  ds_discard_all(player.d_audio);
  player.d_audio->stream_no = -2;
  std::vector<int32_t> sizes = drain_sizes(player.d_video);
  ASSERT_EQ(int(sizes.size()), c.packets) << log();
  if (c.packets > 1) {
    EXPECT_EQ(sizes.back(), 10) << "the cut chunk holds what the file has of it";
  }
  EXPECT_EQ(player.stream->at_end, 1);
  expect_log(log(), v1, "open:");

  if (c.force_non_interleaved) return;
  player_run run = run_player(dir.path().string(), {"movie.avi"});
  std::string context = run.log + run.stderr_text;
  EXPECT_EQ(run.status, 0) << context;
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context;
  // Every packet reaches the codec (the demuxer's part is counted above); a cut JPEG picture
  // may be refused by it. Frames that meet the window's first blitter set-up are not drawn.
  EXPECT_LE(run.frames_shown() + int(count_of(run.log, "Error decompressing frame")), c.packets)
      << context;
  if (c.packets > 1) {
    EXPECT_TRUE(showed_last_of(run, c.packets)) << context;
  }
  expect_log(run.log, v1, "player:");
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutFiles, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
