// The real binary, headless: start-up's failure table with its exact log lines, beeps and
// exit statuses, the refused video types, and a normal run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "avi_writer.h"
#include "movie_tools.h"
#include "player_run.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace {

using avi_writer::fcc;

// Each test makes its input files in its own temporary folder, runs the player on them through
// run_player, and checks the player_run it gets back: exit status, log, standard error and a trace
// of windows and beeps. real_movie() serves the tests that need something playable, while
// fixture() serves those where header fields or settings must stop the run. Options and files have
// to be complete before run_player is called. The members are public because the failure table's
// lambdas reach them through a PlayerRun&, which protected access would refuse from a derived test
// class.
class PlayerRun : public ::testing::Test {
 public:
  std::string dirname() const { return dir.path().string(); }
  // A tiny real movie (MS MPEG-4 v3 with PCM sound), made once per test.
  std::string real_movie() {
    std::string path = dir.file("real.avi");
    // ASSERT_TRUE needs a function that returns void, so a failed creation is only recorded here
    // and the test goes on with the path. The 5 must agree with the count given to showed_last_of
    // in the tests that play this movie.
    EXPECT_TRUE(make_movie(path, "64x48", 5, "-c:v msmpeg4"));
    return path;
  }
  // A movie written by hand: two frames of made-up video data.
  std::string fixture(const avi_writer::movie& m, const std::string& name = "fixture.avi") {
    // Calls that leave the name out share one path, so a test that loops over fixtures has to run
    // the player on one before it makes the next.
    avi_writer::write_file(dir.file(name), avi_writer::build(m).bytes);
    return dir.file(name);
  }
  // Static, so the captureless lambdas in the failure table can call it without an object. It
  // returns a fresh movie each time, which a case may change freely.
  static avi_writer::movie two_frames() {
    avi_writer::movie m;
    for (const char* id : {"00dc", "01wb", "00dc", "01wb"}) {
      avi_writer::movie_chunk c;
      c.id = id;
      // The third character of the id picks both size and filler: "00dc" gives 100 bytes of 'd',
      // "01wb" gives 64 bytes of 'w'. None of it is real coded data, so the movie suits tests of
      // refusals and not of playback.
      c.payload = std::string(id[2] == 'd' ? 100 : 64, id[2]);
      m.chunks.push_back(c);
    }
    return m;
  }
  scoped_temp_dir dir;
};

TEST_F(PlayerRun, FilesThatCannotBeOpenedEndWithStatus1) {
  player_run missing = run_player(dirname(), {dir.file("no-such.avi")});
  EXPECT_EQ(missing.status, 1);
  // Compares the whole log, so any line written before or after this one fails the test too.
  EXPECT_EQ(missing.log, "File not found: '" + dir.file("no-such.avi") + "'\n");
  EXPECT_FALSE(missing.created_window());
}

// The lines of a log, each without its trailing blanks.
std::vector<std::string> trimmed_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // For "abc  " the last other character is at 2, so erasing starts at 3. A line that is empty
    // or all blanks gives npos, and npos + 1 wraps to 0, which empties the line instead of
    // throwing.
    line.erase(line.find_last_not_of(" \t") + 1);
    lines.push_back(line);
  }
  return lines;
}

// Every way the run ends with status 1 says why on stderr in one line, naming the real
// cause (what the file is, when it is not an AVI file): the log keeps its own line, and
// where the stderr line is the log's, what the system knows beyond it is in parentheses.
TEST_F(PlayerRun, EveryFailureSaysItsReasonOnStderr) {
  // The expected texts are functions and not strings because many of them hold a path in the
  // temporary folder, known only while the test runs. prepare creates the input, may change the
  // options, and returns the player's arguments.
  struct failure_case {
    const char* name;
    std::function<std::vector<std::string>(PlayerRun&, run_options&)> prepare;
    std::function<std::string(PlayerRun&)> log_line;
    std::function<std::string(PlayerRun&)> says;  // stderr without "moravel: "
  };
  // The string is captured by value, so it outlives the call that built the table entry.
  auto text = [](std::string t) { return [t](PlayerRun&) { return t; }; };
  // The change is applied to the movie before its bytes are built, so whatever the writer derives
  // from the fields follows the changed values. The path becomes the single argument.
  auto fixture_with = [](std::function<void(avi_writer::movie&)> change) {
    return [change](PlayerRun& t, run_options&) {
      avi_writer::movie m = two_frames();
      change(m);
      return std::vector<std::string>{t.fixture(m)};
    };
  };
  // Nothing is created while the table is built: make runs when the loop calls prepare, with the
  // full path in the temporary folder.
  auto file = [](const char* name, std::function<void(const std::string&)> make) {
    return [name, make](PlayerRun& t, run_options&) {
      make(t.dir.file(name));
      return std::vector<std::string>{t.dir.file(name)};
    };
  };
  auto made_by_ffmpeg = [](const char* options) {
    return [options](const std::string& path) { make_movie(path, "64x48", 2, options, false); };
  };
  auto with_text = [](const char* bytes) {
    // Writing a const char* stops at the first zero byte, so contents passed here cannot include
    // one. The empty string still creates a file, of length 0.
    return [bytes](const std::string& path) { std::ofstream(path) << bytes; };
  };
  auto named = [](const char* name, const char* words) {
    return [name, words](PlayerRun& t) { return "'" + t.dir.file(name) + "' " + words; };
  };
  // The log has this same line for many different causes, so in those cases only the standard
  // error text tells them apart.
  const std::string missing_video =
      "AVI: missing video stream!? contact the author, it may be a bug :(";
  // The cases share one folder. Their file names differ, except for fixture.avi, which is written
  // anew by each case that uses it; a new entry needs a name of its own.
  const failure_case cases[] = {
      {"missing file",
       [](PlayerRun& t, run_options&) { return std::vector<std::string>{t.dir.file("no.avi")}; },
       [](PlayerRun& t) { return "File not found: '" + t.dir.file("no.avi") + "'"; },
       [](PlayerRun& t) {
         return "cannot open '" + t.dir.file("no.avi") + "': No such file or directory";
       }},
      {"unreadable file",
       [](PlayerRun& t, run_options& options) {
         avi_writer::write_file(t.dir.file("locked.avi"), avi_writer::build(two_frames()).bytes);
         // The file is written first, since mode 0 would stop an ordinary user from opening it
         // again.
         chmod(t.dir.file("locked.avi").c_str(), 0);
         // On Linux, permission bits do not stop a process with root's rights, so mode 0 alone
         // would not be enough when the tests run as root.
         options.without_file_override = true;
         return std::vector<std::string>{t.dir.file("locked.avi")};
       },
       [](PlayerRun& t) { return "File not found: '" + t.dir.file("locked.avi") + "'"; },
       [](PlayerRun& t) {
         return "cannot open '" + t.dir.file("locked.avi") + "': Permission denied";
       }},
      {"a folder",
       [](PlayerRun& t, run_options&) {
         // The path exists, so the expected reason differs from that of a missing file even though
         // the log line is the same for both.
         std::filesystem::create_directory(t.dir.file("folder.avi"));
         return std::vector<std::string>{t.dir.file("folder.avi")};
       },
       [](PlayerRun& t) { return "File not found: '" + t.dir.file("folder.avi") + "'"; },
       [](PlayerRun& t) {
         return "cannot open '" + t.dir.file("folder.avi") + "': Is a directory";
       }},
      {"a RIFF file of another form",
       file("sound.wav",
            [](const std::string& path) {
              avi_writer::write_file(path, avi_writer::riff("WAVE", "data"));
            }),
       text("Unknown video format."),
       named("sound.wav",
             "is not an AVI file (it is a RIFF WAVE sound file: the player plays AVI only)")},
      {"an MP4 file", file("clip.mp4", made_by_ffmpeg("-c:v mpeg4")), text(missing_video),
       named("clip.mp4",
             "is not an AVI file (it is an MP4/QuickTime file: the player plays AVI only)")},
      {"a Matroska file", file("clip.mkv", made_by_ffmpeg("-c:v mpeg4")), text(missing_video),
       named("clip.mkv",
             "is not an AVI file (it is a Matroska/WebM file: the player plays AVI only)")},
      {"a PNG picture", file("still.png", made_by_ffmpeg("-update 1")), text(missing_video),
       named("still.png", "is not an AVI file (it is a PNG picture: the player plays AVI only)")},
      {"a text file", file("notes.avi", with_text("not a movie\n")), text(missing_video),
       named("notes.avi", "is not an AVI file (it is a text file: the player plays AVI only)")},
      {"an empty file", file("empty.avi", with_text("")), text(missing_video),
       named("empty.avi", "is not an AVI file (it is empty: the player plays AVI only)")},
      {"bytes of no known kind", file("noise.avi", with_text("\x01\x02\x03\x04\x05")),
       text(missing_video),
       named(
           "noise.avi",
           "is not an AVI file (its first bytes are not those of one: the player plays AVI only)")},
      {"an AVI file cut at 300 bytes",
       file("cut.avi",
            [](const std::string& path) {
              // The four payloads alone come to 2 * 100 + 2 * 64 = 328 bytes, so a cut at 300 is
              // sure to remove something. The expected message quotes this length, so the two
              // numbers change together.
              avi_writer::write_file(path, avi_writer::build(two_frames()).bytes.substr(0, 300));
            }),
       text(missing_video),
       named("cut.avi", "is an AVI file cut short inside its headers (300 bytes)")},
      {"a FIFO",
       [](PlayerRun& t, run_options&) {
         // Nothing ever opens the writing end. An ordinary blocking open for reading would wait
         // for a writer, so this case also needs the player to give up without one.
         mkfifo(t.dir.file("pipe.avi").c_str(), 0644);
         return std::vector<std::string>{t.dir.file("pipe.avi")};
       },
       text(missing_video),
       named("pipe.avi", "is not a file the player can seek in: it needs a file, not a pipe")},
      {"an 8-bit video", fixture_with([](avi_writer::movie& m) { m.bit_count = 8; }),
       text("Can't play this video file with 8bpp."),
       text("the video has 8 bits per pixel; the player plays 16- and 24-bit video only")},
      {"a 12-bit video (YV12)", fixture_with([](avi_writer::movie& m) {
         m.bit_count = 12;
         // The number logged beside a FOURCC has the first character in its lowest byte: in the
         // escape case below, the bytes 1B 5B 32 4A appear as 0x4A325B1B.
         m.handler = m.compression = fcc("YV12");
       }),
       text("Can't play this video file with 12bpp."),
       text("the video has 12 bits per pixel; the player plays 16- and 24-bit video only")},
      {"lower-case divx", fixture_with([](avi_writer::movie& m) { m.handler = fcc("divx"); }),
       text("Not supported video format :("), text("Not supported video format :(")},
      {"an unknown codec",
       fixture_with([](avi_writer::movie& m) { m.handler = m.compression = fcc("QQQQ"); }),
       text("UNKNOWN video codec: QQQQ (0x51515151)"),
       text("no codec module decodes this file's video codec QQQQ (0x51515151)")},
      {"an unknown codec whose FOURCC is a terminal's escape",
       fixture_with([](avi_writer::movie& m) { m.handler = m.compression = fcc("\x1b[2J"); }),
       text("UNKNOWN video codec: \x1b[2J (0x4A325B1B)"),
       text("no codec module decodes this file's video codec \\x1B[2J (0x4A325B1B)")},
      {"a 24-bit screen",
       [](PlayerRun& t, run_options& options) {
         options.env.emplace_back("MORAVEL_SCREEN_DEPTH", "24");
         return std::vector<std::string>{t.fixture(two_frames())};
       },
       text("Can't play with this video mode. Set 65536 color mode."),
       text("Can't play with this video mode. Set 65536 color mode.")},
      {"no codec folder",
       [](PlayerRun& t, run_options& options) {
         // No case creates this folder, so the search finds nothing, and the reason must name both
         // the module and the path searched.
         options.env.emplace_back("MORAVEL_CODEC_PATH", t.dir.file("none"));
         return std::vector<std::string>{t.fixture(two_frames())};
       },
       text("Error load codec 0!"),
       [](PlayerRun& t) {
         return "Error load codec 0! (divxc32.dll is in none of: " + t.dir.file("none") + ")";
       }},
      {"a codec module that is a text file",
       [](PlayerRun& t, run_options& options) {
         std::filesystem::create_directory(t.dir.file("codecs"));
         // The name is the one the previous case reports as missing, so here the module is found
         // and the failure comes from loading it. The temporary stream closes at the end of the
         // statement, so the text is on disk before the player starts.
         std::ofstream(t.dir.file("codecs/divxc32.dll")) << "text\n";
         options.env.emplace_back("MORAVEL_CODEC_PATH", t.dir.file("codecs"));
         return std::vector<std::string>{t.fixture(two_frames())};
       },
       text("Error load codec 0!"),
       [](PlayerRun& t) {
         return "Error load codec 0! (" + t.dir.file("codecs/divxc32.dll") + ": file too short)";
       }},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each case keep one case's environment or flags from reaching the next.
    run_options options;
    std::vector<std::string> args = c.prepare(*this, options);
    player_run run = run_player(dirname(), args, options);
    EXPECT_EQ(run.status, 1) << run.log;
    std::vector<std::string> lines = trimmed_lines(run.log);
    // The line may stand anywhere in the log, since other lines can come before it, but it must
    // match in full apart from trailing blanks.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log_line(*this)), lines.end()) << run.log;
    // An exact match, so a second line on standard error fails the case.
    EXPECT_EQ(run.stderr_text, "moravel: " + c.says(*this) + "\n");
    EXPECT_EQ(run.stderr_text.find("contact the author"), std::string::npos);
  }
}

// A name cannot fake a line or reach the terminal raw; the log keeps its bytes, and the
// launcher's descriptor gets the reason alone.
TEST_F(PlayerRun, TheReasonIsEscapedOnStderrAndGivenBareOnTheReasonDescriptor) {
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, \x1b and c would be read as the single escape \x1bc. The file is never created, so
  // the run fails at opening.
  const std::string name = dir.file(
      "x\nmoravel: all is fine\x1b"
      "c\xe9.avi");
  run_options options;
  options.reason_fd = true;
  player_run run = run_player(dirname(), {name}, options);
  EXPECT_EQ(run.status, 1);
  // The raw newline in the name stays in the log, so this one message covers two physical lines
  // there.
  EXPECT_EQ(run.log, "File not found: '" + name + "'\n");
  const std::string reason = "cannot open '" + dir.file("x\\nmoravel: all is fine\\x1Bc\\xE9.avi") +
                             "': No such file or directory\n";
  // The two outputs differ only in the "moravel: " prefix; both end in a newline.
  EXPECT_EQ(run.stderr_text, "moravel: " + reason);
  EXPECT_EQ(run.reason_text, reason);
}

// A platform setting that cannot be used ends the run at start, naming the setting and the
// values it takes; an empty one is the default.
TEST_F(PlayerRun, UnusableSettingsAreRefusedAtStart) {
  struct setting_case {
    const char* name;
    const char* value;
    const char* says;  // nullptr: plays
  };
  constexpr const char* TIMEOUT =
      "is not a time limit; it takes seconds above 0 and up to 86400, fractions allowed (0.5)";
  // The values probe the edges: 16 threads and 86400 seconds are the highest accepted, 0 seconds
  // is refused while 0.5 plays. "16x" and "30s" start with a good number, so they check that the
  // whole value is read, and "nan" and "inf" are words that C's number parsing accepts.
  const setting_case cases[] = {
      {"MORAVEL_SCREEN_DEPTH", "abc", "is not a screen depth; it takes 8, 15, 16, 24 or 32"},
      {"MORAVEL_SCREEN_DEPTH", "12", "is not a screen depth; it takes 8, 15, 16, 24 or 32"},
      {"MORAVEL_SCREEN_DEPTH", "16x", "is not a screen depth; it takes 8, 15, 16, 24 or 32"},
      {"MORAVEL_SCREEN", "0x0", "is not a screen size; it takes WxH, each side 1 to 16384"},
      {"MORAVEL_SCREEN", "800", "is not a screen size; it takes WxH, each side 1 to 16384"},
      {"MORAVEL_SCREEN", "20000x10", "is not a screen size; it takes WxH, each side 1 to 16384"},
      {"MORAVEL_CODEC_THREADS", "99", "is not a thread count; it takes a number from 1 to 16"},
      {"MORAVEL_CODEC_THREADS", "-1", "is not a thread count; it takes a number from 1 to 16"},
      {"MORAVEL_CODEC_TIMEOUT", "abc", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "-5", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "0", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "nan", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "inf", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "1e10", TIMEOUT},
      {"MORAVEL_CODEC_TIMEOUT", "30s", TIMEOUT},
      {"MORAVEL_SCREEN", "800x600", nullptr},
      {"MORAVEL_CODEC_THREADS", "16", nullptr},
      {"MORAVEL_CODEC_TIMEOUT", "0.5", nullptr},
      {"MORAVEL_CODEC_TIMEOUT", "86400", nullptr},
  };
  // A movie that plays, so a refusal below can only come from the setting. It is made once because
  // the cases do not change it.
  std::string movie = real_movie();
  for (const setting_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    run_options options;
    options.env = player_environment({{c.name, c.value}});
    player_run run = run_player(dirname(), {movie}, options);
    if (c.says) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.stderr_text,
                std::string("moravel: ") + c.name + "=" + c.value + " " + c.says + "\n");
      EXPECT_FALSE(run.created_window());
    } else {
      EXPECT_EQ(run.status, 0) << run.stderr_text;
    }
  }
}

TEST_F(PlayerRun, VideoDepthsOtherThan16And24AreRefusedBeforeAnyWindow) {
  for (int bits : {8, 32}) {
    SCOPED_TRACE(bits);
    avi_writer::movie m = two_frames();
    m.bit_count = int16_t(bits);
    player_run run = run_player(dirname(), {fixture(m)});
    EXPECT_EQ(run.status, 1);
    std::string line = "Can't play this video file with " + std::to_string(bits) + "bpp.\n";
    EXPECT_NE(run.log.find(line), std::string::npos) << run.log;
    // The refusal has to be the last thing logged, which shows that start-up went no further.
    EXPECT_EQ(run.log.substr(run.log.size() - line.size()), line);
    EXPECT_FALSE(run.created_window());
  }
}

TEST_F(PlayerRun, ScreenDepthsOutside8To23AreRefusedAndTheOthersPlay) {
  std::string movie = real_movie();
  struct depth_case {
    const char* depth;
    int status;
    const char* encoding;
  };
  // A null encoding marks the refused depths, where no ColorForEncoding line is looked for.
  for (depth_case c :
       {depth_case{"24", 1, nullptr}, depth_case{"32", 1, nullptr}, depth_case{"8", 0, "LUT8"},
        depth_case{"15", 0, "R555"}, depth_case{"16", 0, "R565"}}) {
    SCOPED_TRACE(c.depth);
    run_options options;
    options.env = player_environment({{"MORAVEL_SCREEN_DEPTH", c.depth}});
    player_run run = run_player(dirname(), {movie}, options);
    EXPECT_EQ(run.status, c.status) << run.log;
    const std::string refusal = "Can't play with this video mode. Set 65536 color mode.\n";
    if (c.status == 1) {
      EXPECT_EQ(run.log.substr(run.log.size() - refusal.size()), refusal);
      EXPECT_FALSE(run.created_window());
      EXPECT_EQ(run.count("beep"), 0);
    } else {
      EXPECT_EQ(run.log.find(refusal), std::string::npos);
      // The newline is part of the search, so the encoding name must end the line and a longer
      // name would not match.
      EXPECT_NE(run.log.find(std::string("ColorForEncoding ") + c.encoding + "\n"),
                std::string::npos)
          << run.log;
      EXPECT_TRUE(showed_last_of(run, 5));
      EXPECT_EQ(run.count("beep hz=2200 ms=10"), 1);
    }
  }
}

TEST_F(PlayerRun, NormalRunEndsWithTheHighBeepAndStatus0) {
  player_run run = run_player(dirname(), {real_movie()});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.created_window());
  // The title gives the movie's depth, 24bpp, not the screen's, which the log below shows as R565.
  EXPECT_NE(run.trace.find("window created title='Moravel v0.0.1-test (64x48 24bpp)'"),
            std::string::npos)
      << run.trace;
  EXPECT_TRUE(showed_last_of(run, 5));
  EXPECT_EQ(run.count("beep hz=2200 ms=10"), 1);
  // Together with the check above, this proves that the high beep was the only one.
  EXPECT_EQ(run.count("beep"), 1);
  // Each text is searched for on its own, so their order in the log is not checked. The VIDEO:
  // entry stops before the end of its line.
  for (const char* line :
       {"Detected AVI file format!\n", "ColorForEncoding R565\n",
        "win32 video codec: 'divxc32.dll' [YUV][hack]\n", "VIDEO CODEC Init OK!!! ;-)\n",
        "INFO: Win32 video codec init OK!\n", "VIDEO:  [div3]  64x48  24bpp  25.00 fps  ",
        "Audio: no sound\n", "AVI Initial frame delay: 0.000\n",
        "v: audio_delay=0.000  buffer_delay=0.000  a_pts=0.000  a_frame=0.000\n",
        "START:  a_pts=0.000  v_pts=0.000  \n", "ds_fill_buffer: EOF reached (stream: video)  \n"})
    EXPECT_NE(run.log.find(line), std::string::npos) << line;
}

// Start-up cost: without a window system nothing of GTK is mapped, and the codec module
// carries its FOURCC table instead of loading libavformat. The loader's own report of each
// library it maps is the evidence.
TEST_F(PlayerRun, HeadlessRunLoadsNeitherGtkNorLibavformat) {
  run_options options;
  // With this variable glibc's loader writes its report to standard error, so that text is
  // searched here and not compared as a whole.
  options.env = player_environment({{"LD_DEBUG", "files"}});
  player_run run = run_player(dirname(), {real_movie()}, options);
  EXPECT_EQ(run.status, 0);
  // Proves that the report was produced at all. Without it, the searches for absent names below
  // would pass on an empty text.
  EXPECT_NE(run.stderr_text.find("file=libavcodec"), std::string::npos)
      << "the loader's report shows no codec libraries: " << run.stderr_text.substr(0, 2000);
  for (const char* library : {"libgtk-3", "libgdk-3", "moravel-pm-gtk", "libavformat"})
    EXPECT_EQ(run.stderr_text.find(library), std::string::npos) << library;
}

TEST_F(PlayerRun, LowerCaseDivxIsRefused) {
  struct refusal_case {
    const char* name;
    uint32_t handler, compression;
    int status;
  };
  // Each case puts lower case in one field and keeps the other at DIVX, so either field alone must
  // be enough for a refusal.
  for (refusal_case c : {refusal_case{"divx handler", fcc("divx"), fcc("DIVX"), 1},
                         refusal_case{"dvx1 compression", fcc("DIVX"), fcc("dvx1"), 1}}) {
    SCOPED_TRACE(c.name);
    avi_writer::movie m = two_frames();
    m.handler = c.handler;
    m.compression = c.compression;
    player_run run = run_player(dirname(), {fixture(m)});
    EXPECT_EQ(run.status, c.status);
    // 30 is the length of the expected line with its newline, so this compares the end of the log.
    EXPECT_EQ(run.log.substr(run.log.size() - 30), "Not supported video format :(\n");
    EXPECT_EQ(run.log.find("win32 video codec"), std::string::npos);
    EXPECT_EQ(run.count("beep"), 0);
  }
}

TEST_F(PlayerRun, UnknownFourccEndsWithStatus1) {
  avi_writer::movie m = two_frames();
  m.handler = m.compression = fcc("ZZZ9");
  player_run run = run_player(dirname(), {fixture(m)});
  EXPECT_EQ(run.status, 1);
  // The blank before the newline is part of the expected text: this log is compared raw, not
  // through trimmed_lines.
  const std::string line = "win32 video codec: '(null)' \n";
  EXPECT_EQ(run.log.substr(run.log.size() - line.size()), line) << run.log;
  EXPECT_EQ(run.log.find("Successfully loaded codec"), std::string::npos);
  EXPECT_EQ(run.count("beep"), 0);
}

TEST_F(PlayerRun, DivxInBothFieldsPlays) {
  std::string movie = dir.file("divx.avi");
  // ASSERT stops the test here, because without the movie the checks below would report a
  // misleading failure.
  ASSERT_TRUE(make_movie(movie, "64x48", 4, "-c:v mpeg4 -vtag DIVX"));
  player_run run = run_player(dirname(), {movie});
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_TRUE(showed_last_of(run, 4));
}

TEST_F(PlayerRun, ASecondRunLeavesOnlyItsOwnLog) {
  std::string movie = real_movie();
  player_run first = run_player(dirname(), {movie});
  // The first run must have played, and so left a long log in the same folder, for the next check
  // to mean anything.
  ASSERT_EQ(first.status, 0);
  player_run second = run_player(dirname(), {dir.file("gone.avi")});
  EXPECT_EQ(second.status, 1);
  // Equality with the single line shows that the second run replaced the log and did not append to
  // it.
  EXPECT_EQ(second.log, "File not found: '" + dir.file("gone.avi") + "'\n");
}

}  // namespace
