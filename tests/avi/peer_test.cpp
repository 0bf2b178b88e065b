// Peer comparison: real AVI files made at test time by ffmpeg and by GStreamer's avimux,
// and non-interleaved files derived from them, read by the avipackets tool (the player's
// own open and demux) and by ffprobe. The video packet sizes must be the same sequence, and
// the headers the player logs must agree with ffprobe's width, height, rate and stream count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "avi_reorder.h"
#include "avi_writer.h"
#include "riff_bytes.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

// Video entries of the file's idx1 whose chunk is empty. ffprobe passes over empty chunks,
// while the player hands them to the codec as they are (a frame repeated for timing).
int empty_video_chunks(const std::string& avi) {
  int empty = -1;
  riff_walk(avi, 12, avi.size(), [&](const riff_chunk& c) {
    if (c.id != "idx1" || empty >= 0) return;
    empty = 0;
    for (size_t e = 0; e + 16 <= c.payload.size(); e += 16)
      empty += c.payload[e + 2] == 'd' && le32_at(c.payload, e + 12) == 0;
  });
  return empty < 0 ? 0 : empty;
}

std::vector<int> without_empty(const std::vector<int>& sizes, int* empty) {
  std::vector<int> kept;
  *empty = 0;
  for (int n : sizes) (n ? kept.push_back(n) : void(++*empty));
  return kept;
}

struct tool_run {
  int status;
  std::vector<int> sizes;
  std::string log;
};

tool_run run_avipackets(const std::string& path, const std::string& options = "") {
  command_result r = run_command(std::string(AVIPACKETS) + " " + options + " " + shell_quote(path));
  tool_run t{r.status, {}, {}};
  size_t split = r.out.find("--- tenvok.log ---\n");
  std::string packets = r.out.substr(0, split);
  if (split != std::string::npos) t.log = r.out.substr(split + 19);
  for (const std::string& line : lines_of(packets)) t.sizes.push_back(std::stoi(line));
  return t;
}

std::vector<int> ffprobe_video_sizes(const std::string& path) {
  command_result r = run_command(
      "ffprobe -v error -select_streams v -show_packets "
      "-show_entries packet=size -of csv=p=0 " +
      shell_quote(path));
  EXPECT_EQ(r.status, 0) << "ffprobe failed on " << path;
  std::vector<int> sizes;
  for (const std::string& line : lines_of(r.out)) sizes.push_back(std::stoi(line));
  return sizes;
}

struct probe_header {
  int width = 0, height = 0, streams = 0;
  double rate = 0;
};

probe_header ffprobe_header(const std::string& path) {
  probe_header h;
  command_result r = run_command(
      "ffprobe -v error -select_streams v:0 -show_entries "
      "stream=width,height,r_frame_rate -of default=nw=1 " +
      shell_quote(path));
  for (const std::string& line : lines_of(r.out)) {
    int num = 0, den = 0;
    if (std::sscanf(line.c_str(), "width=%d", &h.width) == 1) continue;
    if (std::sscanf(line.c_str(), "height=%d", &h.height) == 1) continue;
    if (std::sscanf(line.c_str(), "r_frame_rate=%d/%d", &num, &den) == 2 && den)
      h.rate = double(num) / den;
  }
  r = run_command("ffprobe -v error -show_entries format=nb_streams -of default=nw=1:nk=1 " +
                  shell_quote(path));
  h.streams = std::atoi(r.out.c_str());
  return h;
}

// The same facts out of the player's log: the main header's size and stream count, and
// the rate of the first (video) stream header.
probe_header logged_header(const std::string& log) {
  probe_header h;
  bool video_header = false;
  for (const std::string& line : lines_of(log)) {
    unsigned rate = 0, scale = 0;
    std::sscanf(line.c_str(), "Size:  %d x %d", &h.width, &h.height);
    std::sscanf(line.c_str(), "streams: %d", &h.streams);
    if (line.rfind("Type: vids", 0) == 0) video_header = true;
    if (video_header && std::sscanf(line.c_str(), "Rate: %u/%u", &rate, &scale) == 2) {
      h.rate = scale ? double(rate) / scale : 0;
      video_header = false;
    }
  }
  return h;
}

struct maker {
  const char* name;
  const char* tool;     // must be on the PATH
  const char* command;  // %s is the output file
};
void PrintTo(const maker& m, std::ostream* os) { *os << m.name; }

class PeerFiles : public ::testing::TestWithParam<maker> {
 protected:
  std::string make() {
    const maker& m = GetParam();
    if (!have_tool(m.tool) || !have_tool("ffprobe"))
      ADD_FAILURE() << m.tool
                    << " and ffprobe are needed for this test (scripts/setup installs them)";
    std::string out = dir.file(std::string(m.name) + ".avi");
    char command[1024];
    std::snprintf(command, sizeof command, m.command, shell_quote(out).c_str());
    command_result r = run_command(std::string(command) + " >/dev/null 2>&1");
    EXPECT_EQ(r.status, 0) << command;
    return out;
  }
  // The tool's video packets equal ffprobe's, apart from the empty chunks ffprobe passes
  // over, which must be exactly the empty video chunks of `indexed_original`'s index.
  tool_run expect_same_packets(const std::string& path, const std::string& options,
                               const std::string& indexed_original, const char* layout_line) {
    tool_run t = run_avipackets(path, options);
    EXPECT_EQ(t.status, 0) << t.log;
    std::vector<int> reference = ffprobe_video_sizes(path);
    EXPECT_GT(reference.size(), 10u);
    int empty = 0;
    EXPECT_EQ(without_empty(t.sizes, &empty), reference) << path << " " << options;
    EXPECT_EQ(empty, empty_video_chunks(avi_writer::read_file(indexed_original)));
    if (layout_line) {
      EXPECT_NE(t.log.find(layout_line), std::string::npos) << t.log;
    }
    return t;
  }
  scoped_temp_dir dir;
};

TEST_P(PeerFiles, VideoPacketsAndHeadersAgreeWithFfprobe) {
  std::string path = make();
  tool_run t = expect_same_packets(path, "", path, nullptr);
  EXPECT_EQ(t.log.find("NON-INTERLEAVED"), std::string::npos);
  probe_header logged = logged_header(t.log), probed = ffprobe_header(path);
  EXPECT_GT(probed.width, 0);
  EXPECT_EQ(logged.width, probed.width);
  EXPECT_EQ(logged.height, probed.height);
  EXPECT_EQ(logged.streams, probed.streams);
  EXPECT_NEAR(logged.rate, probed.rate, 1e-6);
}

// All video chunks first, the audio more than 1 MiB behind: with an index (layout 4 by the
// distance), without one (layout 5, forced), and the original forced to layout 4.
class RegroupedFiles : public PeerFiles {};

TEST_P(RegroupedFiles, NonInterleavedLayoutsReadTheSameVideo) {
  std::string path = make();
  expect_same_packets(path, "--force-non-interleaved", path,
                      "Detected NON-INTERLEAVED AVI file-format!\n");

  std::string original = avi_writer::read_file(path);
  std::string indexed = dir.file("grouped.avi"), unindexed = dir.file("grouped-noidx.avi");
  avi_writer::write_file(indexed, avi_regroup_streams(original, true, 1100000));
  avi_writer::write_file(unindexed, avi_regroup_streams(original, false, 1100000));
  expect_same_packets(indexed, "", path, "Detected NON-INTERLEAVED AVI file-format!\n");
  expect_same_packets(unindexed, "--force-non-interleaved", path,
                      "Using NON-INTERLEAVED Broken AVI file-format!\n");
  EXPECT_EQ(ffprobe_video_sizes(indexed), ffprobe_video_sizes(path));  // still the same video
}

const maker ffmpeg_makers[] = {
    maker{"ffmpeg_msmpeg4v3_pcm", "ffmpeg",
          "ffmpeg -nostdin -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i "
          "sine=frequency=440:sample_rate=22050 -t 3 -c:v msmpeg4 -c:a pcm_s16le %s"},
    maker{"ffmpeg_mpeg4_divx_mp3", "ffmpeg",
          "ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -f lavfi -i "
          "sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -vtag DIVX -c:a libmp3lame %s"},
    maker{"ffmpeg_mjpeg_pcm", "ffmpeg",
          "ffmpeg -nostdin -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
          "sine=frequency=440:sample_rate=8000 -t 3 -c:v mjpeg -c:a pcm_s16le %s"}};
const maker gstreamer_makers[] = {
    maker{"gstreamer_jpeg_pcm", "gst-launch-1.0",
          "gst-launch-1.0 -q videotestsrc num-buffers=60 ! "
          "video/x-raw,width=192,height=144,framerate=25/1 ! jpegenc ! avimux name=mux ! "
          "filesink location=%s audiotestsrc num-buffers=30 ! "
          "audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux."},
    maker{"gstreamer_mpeg4", "gst-launch-1.0",
          "gst-launch-1.0 -q videotestsrc num-buffers=60 ! "
          "video/x-raw,width=160,height=128,framerate=12/1 ! avenc_mpeg4 ! avimux ! "
          "filesink location=%s"}};

std::string maker_name(const ::testing::TestParamInfo<maker>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, PeerFiles, ::testing::ValuesIn(ffmpeg_makers), maker_name);
INSTANTIATE_TEST_SUITE_P(Gstreamer, PeerFiles, ::testing::ValuesIn(gstreamer_makers), maker_name);
INSTANTIATE_TEST_SUITE_P(Ffmpeg, RegroupedFiles, ::testing::ValuesIn(ffmpeg_makers), maker_name);
INSTANTIATE_TEST_SUITE_P(Gstreamer, RegroupedFiles, ::testing::Values(gstreamer_makers[0]),
                         maker_name);

}  // namespace
