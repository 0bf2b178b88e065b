// The run's result line on stdout, through the real binary: its counts against the trace
// and the log (a full movie, a damaged one, one that shows nothing), the quiet switches,
// and pacing: a paced clip spans its duration from the first frame to the last.
#include <gtest/gtest.h>

#include <regex>

#include "avi_reader.h"
#include "avi_writer.h"
#include "movie_tools.h"
#include "player_run.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct result_line {
  bool found = false;
  int shown = 0, packets = 0;
  double seconds = 0, rate = 0;
  std::string rest;  // what follows the rate
};

result_line parse(const std::string& name, const std::string& out) {
  static const std::regex form(
      R"(: (\d+) of (\d+) frames in (\d+\.\d{3}) s(?: \(([0-9.]+) frames/s[^)]*\))?(.*)\n)");
  result_line r;
  std::smatch m;
  if (out.rfind(name, 0) != 0) return r;
  std::string tail = out.substr(name.size());
  if (!std::regex_match(tail, m, form)) return r;
  r.found = true;
  r.shown = std::stoi(m[1]);
  r.packets = std::stoi(m[2]);
  r.seconds = std::stod(m[3]);
  r.rate = m[4].matched ? std::stod(m[4]) : 0;
  r.rest = m[5];
  return r;
}

// The trace lines' times (MORAVEL_TRACE_TIMES=1) of the frames shown.
std::vector<double> frame_times(const std::string& trace) {
  std::vector<double> times;
  for (const std::string& line : lines_of(trace))
    if (line.find(" frame shown ") != std::string::npos) times.push_back(std::stod(line.substr(2)));
  return times;
}

class ResultLine : public ::testing::Test {
 protected:
  std::string dirname() const { return dir.path().string(); }
  scoped_temp_dir dir;
};

// Every picture the trace shows once counts once (a picture drawn again after a set-up of
// the window does not); the packets are ffprobe's; the log gets nothing of it.
TEST_F(ResultLine, CountsMatchTheTraceAndTheFile) {
  const std::string movie = dir.file("movie.avi");
  ASSERT_TRUE(make_movie(movie, "176x144", 30, "-c:v mpeg4 -vtag DIVX -bf 2"));
  player_run run = run_player(dirname(), {movie});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  result_line r = parse(movie, run.stdout_text);
  ASSERT_TRUE(r.found) << run.stdout_text;
  EXPECT_EQ(r.packets, ffprobe_video_packets(movie));
  EXPECT_GE(run.frames_shown(), r.shown);
  EXPECT_LE(run.frames_shown(), r.shown + 1);
  EXPECT_EQ(r.rest,
            r.shown < r.packets ? ", " + std::to_string(r.packets - r.shown) + " not shown" : "");
  EXPECT_EQ(run.log.find("frames/s"), std::string::npos);

  // A reader that went away costs the line, not the status.
  std::string env;
  for (const auto& [name, value] : player_environment())
    env += name + "=" + shell_quote(value) + " ";
  command_result piped =
      run_command("cd " + shell_quote(dirname()) + " && { " + env + MORAVEL + " " +
                  shell_quote(movie) + "; echo $? >status; } | true; cat status");
  EXPECT_EQ(piped.out, "0\n");

  for (const environment& quiet : {environment{{"MORAVEL_QUIET", "1"}}, environment{}}) {
    run_options options;
    options.env = player_environment(quiet);
    std::vector<std::string> args = {movie};
    if (quiet.empty()) args.insert(args.begin(), "--quiet");
    player_run silent = run_player(dirname(), args, options);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.stdout_text, "");
    EXPECT_EQ(silent.log, run.log);
  }
}

// The movie's video packets written again, those that `damaged` picks made undecodable.
std::string with_damage(const std::string& original, const std::string& path,
                        bool (*damaged)(size_t)) {
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(original));
  avi_writer::movie m =
      movie_for_video(track.format.biWidth, track.format.biHeight, track.format.biCompression);
  for (size_t i = 0; i < track.packets.size(); ++i) {
    avi_writer::movie_chunk chunk;
    chunk.id = "00dc";
    chunk.payload = track.packets[i];
    if (damaged(i))
      for (size_t b = 0; b < chunk.payload.size(); ++b)
        chunk.payload[b] = b < 4 ? '\xFF' : char(b * 7);
    m.chunks.push_back(chunk);
  }
  avi_writer::write_file(path, avi_writer::build(m).bytes);
  return path;
}

// A packet damaged beyond repair: the line counts the log's decode errors, and the packets
// whose picture never reached the screen. With every packet damaged, nothing is shown: the
// run ends with status 1 and its reason, and prints no result line.
TEST_F(ResultLine, DamagedMoviesCountTheirDecodeErrors) {
  const std::string original = dir.file("original.avi");
  ASSERT_TRUE(make_movie(original, "176x144", 20, "-c:v mpeg4 -vtag DIVX", false));
  const std::string movie =
      with_damage(original, dir.file("damaged.avi"), [](size_t i) { return i == 8; });
  player_run run = run_player(dirname(), {movie});
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  result_line r = parse(movie, run.stdout_text);
  ASSERT_TRUE(r.found) << run.stdout_text;
  const size_t errors = occurrences(run.log, "Error decompressing frame");
  ASSERT_GT(errors, 0u) << run.log;
  EXPECT_EQ(r.packets, 20);
  EXPECT_NE(r.rest.find(", " + std::to_string(errors) + " decode errors"), std::string::npos)
      << run.stdout_text;
  EXPECT_NE(r.rest.find(", " + std::to_string(r.packets - r.shown) + " not shown"),
            std::string::npos)
      << run.stdout_text;

  const std::string ruined =
      with_damage(original, dir.file("ruined.avi"), [](size_t) { return true; });
  player_run none = run_player(dirname(), {ruined});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.frames_shown(), 0);
  EXPECT_EQ(none.stdout_text, "");
  EXPECT_EQ(none.stderr_text,
            "moravel: Nothing shown: no frame of the movie was decoded and drawn\n");
}

// Paced, a 2 s clip at 25 frames a second spans its frames' times from the first frame
// shown to the last: never less (no frame is shown early), at most a little more on a busy
// machine. The log is the unpaced run's.
TEST_F(ResultLine, APacedClipTakesItsDuration) {
  const std::string movie = dir.file("two-seconds.avi");
  ASSERT_TRUE(make_movie(movie, "176x144", 50, "-c:v msmpeg4"));
  player_run flat = run_player(dirname(), {movie});
  ASSERT_EQ(flat.status, 0);
  for (bool by_option : {true, false}) {
    SCOPED_TRACE(by_option ? "--pace" : "MORAVEL_PACE=1");
    run_options options;
    options.env = player_environment({{"MORAVEL_TRACE_TIMES", "1"}});
    if (!by_option) options.env.emplace_back("MORAVEL_PACE", "1");
    std::vector<std::string> args = {movie};
    if (by_option) args.insert(args.begin(), "--pace");
    player_run run = run_player(dirname(), args, options);
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.log, flat.log);
    std::vector<double> times = frame_times(run.trace);
    ASSERT_GE(times.size(), 40u) << run.trace;
    // The frames the trace shows are the last ones of the 50: their times at 25 a second.
    const double expected = double(times.size() - 1) / 25.0;
    const double span = times.back() - times.front();
    // A frame of slack below (a first draw that takes longer than the last), a second above
    // (late frames on a busy machine), both scaled for slow builds.
    EXPECT_GE(span, expected - 0.04 * time_scale()) << span;
    EXPECT_LE(span, expected + 1.0 * time_scale()) << span;
    result_line r = parse(movie, run.stdout_text);
    ASSERT_TRUE(r.found) << run.stdout_text;
    EXPECT_NEAR(r.seconds, span, 0.04 * time_scale());
    EXPECT_NE(run.stdout_text.find(", the file's rate 25.0)"), std::string::npos)
        << run.stdout_text;
  }
}

}  // namespace
