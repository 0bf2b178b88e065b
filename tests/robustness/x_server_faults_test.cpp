// The real player in a GTK window when the window system fails under it: an X server that
// goes away while GTK starts (a relay that cuts the connection after N bytes), too few file
// descriptors for GTK to start, and the window destroyed by another X client. Each run ends
// with status 1 and one line on stderr that says why, in its time bound, without a sanitizer
// report. And no part of the player closes a descriptor it does not hold, in a window or
// headless, to the end or closed by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "clean_end.h"
#include "files.h"
#include "player_run.h"
#include "run_command.h"
#include "temp_dir.h"
#include "x_server.h"

namespace {

using std::chrono::steady_clock;

// `frames` frames of 320 x 240 MS MPEG-4 at 25 frames a second.
std::string make_movie(const std::string& path, int frames) {
  EXPECT_TRUE(have_tool("ffmpeg")) << "ffmpeg is needed to make the fixture (scripts/setup)";
  command_result made = run_command(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
      std::to_string(frames) + " -c:v msmpeg4 -vtag DIV3 " + shell_quote(path));
  EXPECT_EQ(made.status, 0) << "ffmpeg failed";
  return path;
}

class XServerFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    movie = make_movie(dir.file("movie.avi"), 10);
  }
  run_options in_window(const std::string& display) const {
    run_options options;
    options.env.emplace_back("MORAVEL_DISPLAY", "gtk");
    options.env.emplace_back("DISPLAY", display);
    options.env.emplace_back("NO_AT_BRIDGE", "1");
    options.env.emplace_back("MORAVEL_CLOSE_AT_END", "1");
    options.timeout_s = 60;
    return options;
  }

  private_x_server x;
  scoped_temp_dir dir;
  std::string movie;
};

// --- The server going away while GTK starts: the relay passes the connection's set-up and
// CUT bytes more, then closes the connection (-1: at once). Before Xlib has opened the
// display, it cannot be opened; later, while GDK reads the server's settings, GTK sets
// itself up or the window appears, the connection is lost.

class ServerGoneAtStart : public XServerFaults, public ::testing::WithParamInterface<long> {};

TEST_P(ServerGoneAtStart, EndsWithALineSayingWhy) {
  const std::string number_file = dir.file("relay-number.txt");
  pid_t relay = fork();
  if (relay == 0) {
    execl(X11_CUT_PROXY, X11_CUT_PROXY, x.display().substr(1).c_str(),
          std::to_string(GetParam()).c_str(), number_file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(relay, 0);
  std::string number;
  for (auto give_up = steady_clock::now() + std::chrono::seconds(20 * time_scale());
       number.empty() && steady_clock::now() < give_up;)
    if (std::string text = read_file(number_file); text.find('\n') != std::string::npos)
      number = text.substr(0, text.find('\n'));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(number.empty()) << "the relay did not start";

  const std::string display = ":" + number;
  player_run run = run_player(dir.path().string(), {movie}, in_window(display));
  kill(relay, SIGKILL);  // gone already, unless the player never connected
  waitpid(relay, nullptr, 0);

  expect_clean_end(run, 1);
  const std::string lost =
      "moravel: lost the connection to the X display (DISPLAY=" + display + ")\n";
  const std::string cannot_open = "moravel: cannot open the X display (DISPLAY=" + display +
                                  "); set DISPLAY to a running X server, or run with "
                                  "MORAVEL_DISPLAY=headless\n";
  EXPECT_TRUE(run.stderr_text == lost || run.stderr_text == cannot_open) << run.stderr_text;
}

// Bytes after the set-up: Xvfb with this player's GTK start-up takes about 11000 before the
// window is created and 14000 more for a short movie.
INSTANTIATE_TEST_SUITE_P(Cuts, ServerGoneAtStart,
                         ::testing::Values(-1L, 0L, 200L, 1000L, 3000L, 6000L, 9000L, 12000L,
                                           16000L));

// --- Too few file descriptors: with 6 the gtk module cannot be loaded, with 7 GLib cannot
// make its wake-up pipe (a fatal GLib error that raised SIGTRAP).
class FewFileDescriptors : public XServerFaults, public ::testing::WithParamInterface<int> {};

TEST_P(FewFileDescriptors, EndWithALineSayingWhy) {
  run_options options = in_window(x.display());
  options.limits.emplace_back(RLIMIT_NOFILE, rlim_t(GetParam()));
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 1);
  std::vector<std::string> lines = lines_of(run.stderr_text);
  ASSERT_FALSE(lines.empty()) << "nothing on stderr";
  EXPECT_EQ(lines.back().rfind("moravel: ", 0), 0u) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("-ERROR **"), std::string::npos) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Limits, FewFileDescriptors, ::testing::Values(6, 7));

// --- The window destroyed by another client while the movie plays.
TEST_F(XServerFaults, AWindowDestroyedByAnotherClientEndsTheRun) {
  const int frames = 1000;
  std::string long_movie = make_movie(dir.file("long.avi"), frames);
  std::atomic<bool> done{false};
  std::atomic<bool> destroyed{false};
  // Until the player runs, the thread allocates nothing: run_player forks this process, and
  // a child forked while another thread holds the allocator's lock would wait for ever.
  const std::string trace = dir.file("trace.txt");
  const std::string destroy = "DISPLAY=" + x.display() + " " + X11_DESTROY_WINDOW + " Moravel";
  std::thread destroyer([&] {
    auto give_up = steady_clock::now() + std::chrono::seconds(30 * time_scale());
    struct stat st {};
    while (!done && steady_clock::now() < give_up && stat(trace.c_str(), &st) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done && steady_clock::now() < give_up) {
      if (count_of(read_file(trace), "frame shown") > 0 && run_command(destroy).status == 0) {
        destroyed = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  run_options options = in_window(x.display());
  options.env.emplace_back("MORAVEL_CLOSE_AT_END", "");
  player_run run = run_player(dir.path().string(), {long_movie}, options);
  done = true;
  destroyer.join();
  ASSERT_TRUE(destroyed) << "no window to destroy: " << run.log << run.stderr_text;
  expect_clean_end(run, 1);
  EXPECT_LT(run.frames_shown(), frames);
  EXPECT_EQ(run.stderr_text, "moravel: the window was destroyed by another X client\n");
}

// --- A descriptor closed twice would be a close of a number that is no longer open, or,
// had the number been reused meanwhile, of another part's file, socket or pipe (such as
// the X connection). Under the shim the first kind ends the run with SIGABRT and a
// backtrace of the closing thread.

struct closing_case {
  const char* name;
  bool window;
  int signal;  // sent once the movie plays; 0: the movie plays to its end
};

void PrintTo(const closing_case& c, std::ostream* os) { *os << c.name; }

class NoBadClose : public XServerFaults, public ::testing::WithParamInterface<closing_case> {};

TEST_P(NoBadClose, NoDescriptorIsClosedThatIsNotOpen) {
  const closing_case& c = GetParam();
  run_options options = c.window ? in_window(x.display()) : run_options{};
  options.env.emplace_back("LD_PRELOAD", BAD_CLOSE_SHIM);
  // The shim comes before the sanitizer runtime, which is told to accept it.
  options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:exitcode=86:verify_asan_link_order=0");
  options.env.emplace_back("MORAVEL_TRACE", dir.file("trace.txt"));
  options.signal = c.signal;
  options.signal_at_ms = 300;
  player_run run =
      run_player(dir.path().string(), {make_movie(dir.file("long.avi"), 250)}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.stderr_text.find("bad_close:"), std::string::npos) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Runs, NoBadClose,
                         ::testing::Values(closing_case{"Headless", false, 0},
                                           closing_case{"Window", true, 0},
                                           closing_case{"WindowSigterm", true, SIGTERM},
                                           closing_case{"HeadlessSigint", false, SIGINT}),
                         [](const ::testing::TestParamInfo<closing_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
