// The command line through the real binary: help, version, the refusals (which leave no
// log), "--" before a name that starts with '-', and file:// URIs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "movie_tools.h"
#include "player_run.h"
#include "temp_dir.h"

namespace {

const std::string HINT = "Try 'moravel --help' for more information.\n";

class CommandLine : public ::testing::Test {
 protected:
  std::string dirname() const { return dir.path().string(); }
  scoped_temp_dir dir;
};

TEST_F(CommandLine, AnswersAndRefusalsLeaveNoLog) {
  struct cli_case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // stdout begins with this
    std::string err;         // stderr, whole; "usage" for the reason line and the usage
  };
  const cli_case cases[] = {
      {{"--help"}, 0, "Usage: moravel [OPTION]... FILE.avi\n", ""},
      {{"-h"}, 0, "Usage: moravel [OPTION]... FILE.avi\n", ""},
      {{"--version"}, 0, "moravel 0.0.1\n", ""},
      {{"-V"}, 0, "moravel 0.0.1\n", ""},
      {{"movie.avi", "--help"}, 0, "Usage: moravel", ""},  // options anywhere, help first
      {{}, 1, "", "usage"},
      {{"--pace"}, 1, "", "usage"},
      {{"--frobnicate", "movie.avi"}, 1, "", "moravel: unknown option '--frobnicate'\n" + HINT},
      {{"-x"}, 1, "", "moravel: unknown option '-x'\n" + HINT},
      {{"a.avi", "b.avi"}, 1, "", "moravel: plays one file at a time, and 2 were named\n" + HINT},
      {{"http://example.org/movie.avi"},
       1,
       "",
       "moravel: 'http://example.org/movie.avi' is not a local file: the player plays local "
       "files only\n"},
      {{"file://elsewhere/movie.avi"},
       1,
       "",
       "moravel: 'file://elsewhere/movie.avi' names a file on another machine: the player plays "
       "local files only\n"},
      {{"file:///a%2"},
       1,
       "",
       "moravel: 'file:///a%2' is not a file URI the player can read: '%' must be followed by "
       "two hexadecimal digits naming a byte other than 0\n"},
      {{"file:///a%00.avi"},
       1,
       "",
       "moravel: 'file:///a%00.avi' is not a file URI the player can read: '%' must be followed "
       "by two hexadecimal digits naming a byte other than 0\n"},
  };
  for (const cli_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    player_run run = run_player(dirname(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.stdout_text.rfind(c.out_starts, 0), 0u) << run.stdout_text;
    if (c.err == "usage") {
      EXPECT_EQ(run.stderr_text.rfind("moravel: no file was named\nUsage: moravel", 0), 0u)
          << run.stderr_text;
    } else {
      EXPECT_EQ(run.stderr_text, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("tenvok.log")));
    EXPECT_EQ(run.trace, "");
  }
}

// The help names every option and variable it promises, and the exit statuses.
TEST_F(CommandLine, HelpListsOptionsVariablesLogAndStatuses) {
  player_run run = run_player(dirname(), {"--help"});
  for (const char* needed : {"--pace", "--quiet", "--help", "--version", "--", "tenvok.log",
                             "MORAVEL_PACE=1", "MORAVEL_QUIET=1", "MORAVEL_DISPLAY",
                             "MORAVEL_CODEC_PATH", "MORAVEL_REASON_FD", "Exit status: 0"})
    EXPECT_NE(run.stdout_text.find(needed), std::string::npos) << needed;
}

// A name that starts with '-' plays after "--"; a file:// URI plays as the file it names,
// percent-decoded, and logs as that file does given by name.
TEST_F(CommandLine, DashDashAndFileUrisReachTheFile) {
  const std::string movie = dir.file("-odd name%.avi");
  ASSERT_TRUE(make_movie(movie, "64x48", 3, "-c:v msmpeg4"));
  player_run by_name = run_player(dirname(), {"--", movie});
  EXPECT_EQ(by_name.status, 0) << by_name.stderr_text;
  EXPECT_GT(by_name.frames_shown(), 0);
  for (const std::string& uri : {"file://" + dir.file("-odd%20name%25.avi"),
                                 "FILE://localhost" + dir.file("-odd name%25.avi")}) {
    SCOPED_TRACE(uri);
    player_run by_uri = run_player(dirname(), {uri});
    EXPECT_EQ(by_uri.status, 0) << by_uri.stderr_text;
    EXPECT_EQ(by_uri.log, by_name.log);
  }
}

}  // namespace
