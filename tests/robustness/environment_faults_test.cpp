// Faults of the environment around the real player: a log that cannot be written, a codec
// folder that is not there, no sound output, and the X display going away while it plays.
// Each run must end on its own, with the status the player gives, and without a sanitizer
// report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "avi_writer.h"
#include "player_run.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int FRAMES = 10;

// A movie of FRAMES frames, or of `seconds` at 25 frames a second in 320 x 240.
std::string make_movie(const std::string& path, double seconds = 0) {
  EXPECT_TRUE(have_tool("ffmpeg")) << "ffmpeg is needed to make the fixture (scripts/setup)";
  std::string video = seconds > 0 ? "testsrc=size=320x240:rate=25 -t " + std::to_string(seconds)
                                  : "testsrc=size=64x48:rate=10 -t 1";
  command_result made = run_command(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + video +
      " -f lavfi -i sine=frequency=440:sample_rate=8000 -shortest -c:v msmpeg4 -vtag DIV3 "
      "-q:v 10 -c:a pcm_s16le " + shell_quote(path));
  EXPECT_EQ(made.status, 0) << "ffmpeg failed";
  return path;
}

class EnvironmentFaults : public ::testing::Test {
 protected:
  void SetUp() override { movie = make_movie(dir.file("movie.avi")); }

  void expect_clean_end(const player_run& run, int status) {
    std::string context = "log:\n" + run.log + "stderr:\n" + run.stderr_text;
    EXPECT_FALSE(run.timed_out) << context;
    EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context;
    EXPECT_EQ(run.status, status) << context;
  }

  scoped_temp_dir dir;
  std::string movie;
};

TEST_F(EnvironmentFaults, PlaysWithoutALogWhenTheFolderIsReadOnly) {
  fs::create_directory(dir.path() / "read-only");
  run_options options;
  options.cwd = "read-only";
  options.read_only_cwd = true;
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_TRUE(fs::is_empty(dir.path() / "read-only"));
  EXPECT_EQ(run.stderr_text, "");
}

TEST_F(EnvironmentFaults, PlaysWithoutALogWhenTheLogCannotBeOpened) {
  // A folder in the log's place, not empty so that deleting the old log cannot remove it.
  fs::create_directories(dir.path() / "tenvok.log" / "keep");
  player_run run = run_player(dir.path().string(), {movie});
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_TRUE(fs::is_directory(dir.path() / "tenvok.log" / "keep"));
  EXPECT_EQ(run.stderr_text, "");
}

TEST_F(EnvironmentFaults, MissingCodecFolderEndsWithTheLoadMessage) {
  run_options options;
  options.env.emplace_back("MORAVEL_CODEC_PATH", dir.file("no-such-folder"));
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 1);
  EXPECT_NE(run.log.find("Error load codec 0!\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.frames_shown(), 0);
}

TEST_F(EnvironmentFaults, PlaysAndBeepsWithoutASoundOutput) {
  run_options options;
  options.env.emplace_back("PULSE_SERVER", "unix:" + dir.file("no-sound-server"));
  options.timeout_s = 10;
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_NE(run.trace.find("beep hz=2200 ms=10"), std::string::npos) << run.trace;
}

// A private X server: Xvfb on the first free display, which it reports through a pipe.
class private_x_server {
 public:
  private_x_server() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    std::string number;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~private_x_server() { kill_now(); }

  const std::string& display() const { return display_; }
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // A killed server leaves its lock and socket behind.
    std::error_code ec;
    fs::remove("/tmp/.X" + display_.substr(1) + "-lock", ec);
    fs::remove("/tmp/.X11-unix/X" + display_.substr(1), ec);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int count_frames(const std::string& trace) {
  player_run r;
  r.trace = trace;
  return r.frames_shown();
}

TEST_F(EnvironmentFaults, EndsWhenTheDisplayIsLostWhilePlaying) {
  ASSERT_TRUE(have_tool("Xvfb")) << "Xvfb is needed (scripts/setup)";
  const int long_frames = 1000;
  std::string long_movie = make_movie(dir.file("long.avi"), long_frames / 25.0);
  private_x_server x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  // Kill the server once the first frame is on the screen.
  std::atomic<bool> done{false};
  std::atomic<int> frames_at_kill{-1};
  std::thread killer([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < give_up) {
      int frames = count_frames(read_text(dir.file("trace.txt")));
      if (frames > 0) {
        x.kill_now();
        frames_at_kill = frames;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  run_options options;
  options.env.emplace_back("MORAVEL_DISPLAY", "gtk");
  options.env.emplace_back("DISPLAY", x.display());
  options.env.emplace_back("NO_AT_BRIDGE", "1");
  options.timeout_s = 30;
  player_run run = run_player(dir.path().string(), {long_movie}, options);
  done = true;
  killer.join();

  ASSERT_GT(frames_at_kill.load(), 0) << "the player showed no frame: " << run.log << run.stderr_text;
  EXPECT_LT(frames_at_kill.load(), long_frames) << "the movie had ended before the display went";
  // GDK ends the process with status 1 when its connection breaks.
  expect_clean_end(run, 1);
  EXPECT_LT(run.frames_shown(), long_frames);
}

}  // namespace
