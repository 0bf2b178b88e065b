// Faults of the environment around the real player: a log that cannot be written, a codec
// folder that is not there, codec modules that crash or call exit(), signals at any moment,
// odd inputs, sound output that is missing or real, and the X display going away. Each run
// must end on its own, with the status the player gives and a clear last line, and without
// a sanitizer report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "avi_writer.h"
#include "clean_end.h"
#include "player_run.h"
#include "pulse_server.h"
#include "riff_bytes.h"
#include "run_command.h"
#include "shown_frames.h"
#include "temp_dir.h"
#include "x_server.h"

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
      "-q:v 10 -c:a pcm_s16le " +
      shell_quote(path));
  EXPECT_EQ(made.status, 0) << "ffmpeg failed";
  return path;
}

class EnvironmentFaults : public ::testing::Test {
 protected:
  void SetUp() override { movie = make_movie(dir.file("movie.avi")); }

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
  EXPECT_TRUE(showed_last_of(run, FRAMES));
  EXPECT_TRUE(fs::is_empty(dir.path() / "read-only"));
  EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " +
                                 (dir.path() / "read-only").string() +
                                 " (Read-only file system); playing on without it\n");
}

TEST_F(EnvironmentFaults, PlaysWithoutALogWhenTheLogCannotBeOpened) {
  // A folder in the log's place, not empty so that deleting the old log cannot remove it.
  fs::create_directories(dir.path() / "tenvok.log" / "keep");
  player_run run = run_player(dir.path().string(), {movie});
  expect_clean_end(run, 0);
  EXPECT_TRUE(showed_last_of(run, FRAMES));
  EXPECT_TRUE(fs::is_directory(dir.path() / "tenvok.log" / "keep"));
  EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " + dir.path().string() +
                                 " (Is a directory); playing on without it\n");
}

TEST_F(EnvironmentFaults, PlaysWhenTheLogsDiskIsFull) {
  // A log that is made but takes no byte: its folder is a file system with no room left.
  fs::create_directory(dir.path() / "full");
  run_options options;
  options.cwd = "full";
  options.full_cwd = true;
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " +
                                 (dir.path() / "full").string() +
                                 " (No space left on device); playing on without it\n");
}

// --- Links planted in the log's place by another account: the player (the victim, a user
// of its own) never follows them or writes through them; a link it may remove is removed and
// the log made anew, one it may not leaves it without a log, saying so once.

constexpr uid_t VICTIM = 1000, OTHER = 65534;  // an ordinary user and nobody

// Runs `plant` as `uid` in a child process; whether it succeeded.
bool as_user(uid_t uid, const std::function<bool()>& plant) {
  pid_t pid = fork();
  if (pid == 0) {
    bool done = setgid(gid_t(uid)) == 0 && setuid(uid) == 0 && plant();
    _exit(done ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

struct planted_case {
  const char* name;
  mode_t folder_mode;  // of the folder the player runs in, owned by the victim unless sticky
  const char* what;    // "symlink", "hard link" or "old log" (the victim's own, not a link)
  uid_t planter;
  const char* reason;  // of the stderr line; "": the log is made anew
};

void PrintTo(const planted_case& row, std::ostream* out) { *out << row.name; }

class PlantedLogs : public EnvironmentFaults, public ::testing::WithParamInterface<planted_case> {};

constexpr const char* LINK_KEPT = "a link that cannot be removed; a link is never followed";

TEST_P(PlantedLogs, AreNeverWrittenThrough) {
  const planted_case& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as two other users";
  }
  // The victim's own file, which the planted link names.
  fs::permissions(dir.path(), fs::perms(01777));
  const fs::path home = dir.path() / "home", profile = home / ".profile";
  fs::create_directory(home);
  std::ofstream(profile) << "kept\n";
  ASSERT_EQ(chown(home.c_str(), VICTIM, VICTIM) | chown(profile.c_str(), VICTIM, VICTIM), 0);
  const fs::path folder = dir.path() / "folder", log = folder / "tenvok.log";
  fs::create_directory(folder);
  const bool sticky = row.folder_mode & S_ISVTX;
  if (!sticky) {
    ASSERT_EQ(chown(folder.c_str(), VICTIM, VICTIM), 0);
  }
  ASSERT_EQ(chmod(folder.c_str(), row.folder_mode), 0);  // root plants whatever the mode
  std::string what = row.what;
  ASSERT_TRUE(as_user(row.planter, [&] {
    if (what == "symlink") return symlink(profile.c_str(), log.c_str()) == 0;
    if (what == "hard link") return link(profile.c_str(), log.c_str()) == 0;
    std::ofstream(log) << "an old run\n";
    return chown(log.c_str(), VICTIM, VICTIM) == 0;
  }));

  run_options options;
  options.cwd = "folder";
  options.uid = VICTIM;
  options.env.emplace_back("HOME", home.string());
  player_run run = run_player(dir.path().string(), {movie}, options);
  chmod(folder.c_str(), 0755);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_EQ(avi_writer::read_file(profile.string()), "kept\n");
  if (*row.reason) {
    EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " + folder.string() +
                                   " (" + row.reason + "); playing on without it\n");
  } else {
    EXPECT_EQ(run.stderr_text, "");
    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == VICTIM);
    EXPECT_NE(run.log.find("ds_fill_buffer: EOF reached"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("an old run"), std::string::npos) << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLogs,
    ::testing::Values(
        // /tmp's case: the link is the other user's, in a folder where only its owner may
        // remove it.
        planted_case{"symlink_in_a_sticky_shared_folder", 01777, "symlink", OTHER, LINK_KEPT},
        planted_case{"symlink_in_a_read_only_folder", 0555, "symlink", 0, LINK_KEPT},
        planted_case{"hard_link_in_a_read_only_folder", 0555, "hard link", 0,
                     "a file with other names (hard links), which is never written"},
        // The victim's own folder: whatever was planted is removed.
        planted_case{"symlink_in_a_writable_folder", 0755, "symlink", 0, ""},
        planted_case{"hard_link_in_a_writable_folder", 0755, "hard link", 0, ""},
        // An old log of its own that cannot be removed is emptied and written.
        planted_case{"old_log_in_a_read_only_folder", 0555, "old log", 0, ""}),
    [](const ::testing::TestParamInfo<planted_case>& param_info) { return param_info.param.name; });

TEST_F(EnvironmentFaults, AFifoInTheLogsPlaceIsNoLog) {
  // Nobody reads it: writing the log into it would block once its buffer is full.
  ASSERT_EQ(mkfifo(dir.file("tenvok.log").c_str(), 0644), 0);
  player_run run = run_player(dir.path().string(), {movie});
  expect_clean_end(run, 0);
  EXPECT_EQ(run.frames_shown(), FRAMES);
  EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " + dir.path().string() +
                                 " (a FIFO or socket, not a file); playing on without it\n");
}

// The reason of a failed run reaches stderr even when the log cannot be written.
TEST_F(EnvironmentFaults, AFailureWithoutALogStillSaysWhy) {
  fs::create_directory(dir.path() / "read-only");
  run_options options;
  options.cwd = "read-only";
  options.read_only_cwd = true;
  player_run run = run_player(dir.path().string(), {dir.file("missing.avi")}, options);
  expect_clean_end(run, 1);
  EXPECT_EQ(run.stderr_text, "moravel: cannot write the log tenvok.log in " +
                                 (dir.path() / "read-only").string() +
                                 " (Read-only file system); playing on without it\n"
                                 "moravel: cannot open '" +
                                 dir.file("missing.avi") + "': No such file or directory\n");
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
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 0);
  EXPECT_TRUE(showed_last_of(run, FRAMES));
  EXPECT_NE(run.trace.find("beep hz=2200 ms=10"), std::string::npos) << run.trace;
}

int count_frames(const std::string& trace) {
  player_run r;
  r.trace = trace;
  return r.frames_shown();
}

// --- The display: a private Xvfb for each test, and the gtk backend.

class DisplayFaults : public EnvironmentFaults {
 protected:
  void SetUp() override {
    EnvironmentFaults::SetUp();
    ASSERT_TRUE(have_tool("Xvfb")) << "Xvfb is needed (scripts/setup)";
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  }
  run_options in_window() const {
    run_options options;
    options.env.emplace_back("MORAVEL_DISPLAY", "gtk");
    options.env.emplace_back("DISPLAY", x.display());
    options.env.emplace_back("NO_AT_BRIDGE", "1");
    options.env.emplace_back("MORAVEL_CLOSE_AT_END", "1");
    options.timeout_s = 60;
    return options;
  }
  private_x_server x;
};

// A copy of the short movie whose headers declare another picture size; the frames stay
// the small ones (the codec scales them, or refuses them frame by frame).
std::string with_declared_size(const std::string& from, const std::string& to, uint32_t width,
                               uint32_t height) {
  std::string bytes = avi_writer::read_file(from);
  size_t avih = bytes.find("avih"), strf = bytes.find("strf");
  EXPECT_NE(avih, std::string::npos);
  EXPECT_NE(strf, std::string::npos);
  le32_put(bytes, avih + 8 + 32, width);  // dwWidth, dwHeight
  le32_put(bytes, avih + 8 + 36, height);
  le32_put(bytes, strf + 8 + 4, width);  // biWidth, biHeight
  le32_put(bytes, strf + 8 + 8, height);
  avi_writer::write_file(to, bytes);
  return to;
}

TEST_F(DisplayFaults, TheWindowNeedsNoOpenGL) {
  run_options options = in_window();
  options.env.emplace_back("LD_DEBUG", "files");  // the loader names every library it loads
  player_run run = run_player(dir.path().string(), {movie}, options);
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.stderr_text.find("file=libgtk-3"), std::string::npos) << "no loader report";
  EXPECT_EQ(run.stderr_text.find("file=libGL"), std::string::npos);
  EXPECT_EQ(run.stderr_text.find("file=libEGL"), std::string::npos);
}

// No frame of it can be drawn (DIVE refuses the size), so the run fails, with the player's
// reason as the only line on stderr.
TEST_F(DisplayFaults, GtkStaysQuietAboutAVideoWiderThanX) {
  std::string wide = with_declared_size(movie, dir.file("wide.avi"), 40000, 16);
  player_run run = run_player(dir.path().string(), {wide}, in_window());
  expect_clean_end(run, 1);
  EXPECT_EQ(run.stderr_text,
            "moravel: Nothing shown: no frame of the movie was decoded and drawn\n");
}

// The window's drawing memory follows the part of the window the screen can show, not the
// declared picture size: a small file declaring 16000 x 16000 costs about what it costs
// headless. (No frame of it is drawn, so both runs fail.)
TEST_F(DisplayFaults, DrawingMemoryIsBoundedByTheScreen) {
  std::string huge = with_declared_size(movie, dir.file("huge.avi"), 16000, 16000);
  run_options headless;
  headless.timeout_s = 60;
  player_run alone = run_player(dir.path().string(), {huge}, headless);
  expect_clean_end(alone, 1);
  player_run shown = run_player(dir.path().string(), {huge}, in_window());
  expect_clean_end(shown, 1);
  EXPECT_LT(shown.peak_rss_kb, alone.peak_rss_kb + 256 * 1024)
      << "headless " << alone.peak_rss_kb << " KB";
}

TEST_F(DisplayFaults, LosingTheDisplayWhilePlayingSaysSo) {
  // Long enough that the server is gone well before the end, however busy the machine.
  const int long_frames = 3000;
  std::string long_movie = make_movie(dir.file("long.avi"), long_frames / 25.0);

  // Kill the server once the first frame is on the screen.
  std::atomic<bool> done{false};
  std::atomic<int> frames_at_kill{-1};
  std::thread killer([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60 * time_scale());
    while (!done && std::chrono::steady_clock::now() < give_up) {
      int frames = count_frames(read_file(dir.file("trace.txt")));
      if (frames > 0) {
        x.kill_now();
        frames_at_kill = frames;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  run_options options = in_window();
  options.env.emplace_back("MORAVEL_CLOSE_AT_END", "");
  const std::string display = x.display();
  player_run run = run_player(dir.path().string(), {long_movie}, options);
  done = true;
  killer.join();

  ASSERT_GT(frames_at_kill.load(), 0)
      << "the player showed no frame: " << run.log << run.stderr_text;
  EXPECT_LT(frames_at_kill.load(), long_frames) << "the movie had ended before the display went";
  expect_clean_end(run, 1);
  EXPECT_LT(run.frames_shown(), long_frames);
  EXPECT_EQ(run.stderr_text,
            "moravel: lost the connection to the X display (DISPLAY=" + display + ")\n");
}

// --- Codec modules that crash or call exit(): the recording fake module, under the codec
// file name of the movie's FOURCC, misbehaves at one step of the host's calls into it. The
// line also reaches the launcher's reason descriptor, from inside the fault handler.

struct module_fault {
  const char* step;  // FAKE_CODEC_MISBEHAVE's step
  const char* how;
  const char* last_line;
};

void PrintTo(const module_fault& row, std::ostream* out) { *out << row.how << " at " << row.step; }

class CodecModuleFaults : public EnvironmentFaults,
                          public ::testing::WithParamInterface<module_fault> {};

TEST_P(CodecModuleFaults, EndWithStatus1AndALineNamingTheStep) {
  const module_fault& row = GetParam();
  fs::create_directory(dir.path() / "codecs");
  fs::create_symlink(FAKE_CODEC_MODULE, dir.path() / "codecs" / "divxc32.dll");
  run_options options;
  options.env.emplace_back("MORAVEL_CODEC_PATH", dir.file("codecs"));
  options.env.emplace_back("FAKE_CODEC_MISBEHAVE", std::string(row.step) + ":" + row.how);
  options.reason_fd = true;
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 1);
  EXPECT_EQ(last_line(run.log), row.last_line) << run.log;
  EXPECT_EQ(run.stderr_text, "moravel: " + std::string(row.last_line) + "\n");
  EXPECT_EQ(run.reason_text, std::string(row.last_line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CodecModuleFaults,
    ::testing::Values(
        module_fault{"load", "segv", "Codec divxc32.dll crashed in LoadLibrary (SIGSEGV)"},
        module_fault{"load", "exit", "Codec divxc32.dll called exit() in LoadLibrary"},
        module_fault{"1", "segv", "Codec divxc32.dll crashed in DRV_LOAD (SIGSEGV)"},
        module_fault{"3", "segv", "Codec divxc32.dll crashed in DRV_OPEN (SIGSEGV)"},
        module_fault{"3", "abort", "Codec divxc32.dll crashed in DRV_OPEN (SIGABRT)"},
        module_fault{"16394", "segv",
                     "Codec divxc32.dll crashed in ICM_DECOMPRESS_GET_FORMAT (SIGSEGV)"},
        module_fault{"16397", "segv", "Codec divxc32.dll crashed in ICM_DECOMPRESS (SIGSEGV)"},
        module_fault{"16397", "abort", "Codec divxc32.dll crashed in ICM_DECOMPRESS (SIGABRT)"},
        // On a thread the module started, after the call that started it returned.
        module_fault{"16397", "thread_segv",
                     "Codec divxc32.dll crashed in ICM_DECOMPRESS (SIGSEGV)"},
        // exit() on the playback thread while the main thread waits for messages.
        module_fault{"16397", "exit", "Codec divxc32.dll called exit() in ICM_DECOMPRESS"}),
    [](const ::testing::TestParamInfo<module_fault>& param_info) {
      return std::string(param_info.param.how) + "_at_" + param_info.param.step;
    });

// --- Signals at any moment of the player's life: SIGINT, SIGTERM and SIGHUP close the
// window as the Exit command does (status 0 after the shutdown beep); SIGPIPE changes
// nothing.

struct signal_case {
  const char* name;
  int signal;
  int at_ms;                        // sent once the player handles it and this long after its start
  double seconds;                   // the movie's length; 0: the short movie
  bool while_opening;               // the signal must come before the movie has been opened
  enum { ANY, FEWER, ALL } frames;  // how much of the movie is shown
};

void PrintTo(const signal_case& row, std::ostream* out) { *out << row.name; }

class Signals : public EnvironmentFaults, public ::testing::WithParamInterface<signal_case> {};

// A movie whose opening takes a while: its index holds many entries (of empty frames), so a
// signal sent as soon as the player handles it arrives while the index is still being read.
std::string slow_to_open_movie(const std::string& path) {
  avi_writer::movie m;
  m.width = 64;
  m.height = 48;
  m.audio_tag = -1;
  m.chunks.assign(400000, avi_writer::movie_chunk{"00dc", "", {}, 0x10, true});
  avi_writer::write_file(path, avi_writer::build(m).bytes);
  return path;
}

// Where the signal landed in the player's life, from the log's size when it was sent: before
// the line was written (a line the log never got counts as written after it when
// `missing_counts` is set).
bool sent_before(const player_run& run, const std::string& line, bool missing_counts = false) {
  size_t at = run.log.find(line);
  if (at == std::string::npos) return missing_counts;
  return run.log_bytes_at_signal < long(at);
}

// Runs that the case's moment was missed in are repeated up to this many times in all.
constexpr int ATTEMPTS = 5;

TEST_P(Signals, CloseAsTheUserWouldOrChangeNothing) {
  const signal_case& row = GetParam();
  std::string played = row.seconds > 0     ? make_movie(dir.file("long.avi"), row.seconds)
                       : row.while_opening ? slow_to_open_movie(dir.file("slow.avi"))
                                           : movie;
  const int frames = row.seconds > 0 ? int(row.seconds * 25) : FRAMES;
  run_options options;
  options.signal = row.signal;
  options.signal_at_ms = row.at_ms;
  // The sender is a process of its own: on a busy machine a signal meant for the opening or
  // the middle of the movie may land later. Each run is checked in full; a run whose signal
  // missed the case's moment is repeated, and the moment must be met in one of them.
  bool met = false;
  player_run run;
  for (int attempt = 1; attempt <= ATTEMPTS && !met; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    run = run_player(dir.path().string(), {played}, options);
    expect_clean_end(run, 0);
    ASSERT_GE(run.signal_sent_at_ms, 0) << "the player never handled the signal";
    // Frames the playback thread drew before the shutdown reached it may follow the beep.
    EXPECT_EQ(run.count("beep hz=2200 ms=10\n"), 1) << run.trace;
    EXPECT_EQ(run.stderr_text, "");
    if (row.while_opening) {
      // The signal came while the movie was still being opened, before the window existed.
      met = sent_before(run, "file successfully opened");
    } else if (row.frames == signal_case::FEWER) {
      // The signal came before the demuxer had read the whole movie.
      met = sent_before(run, "EOF reached", true);
    } else {
      met = true;
    }
  }
  EXPECT_TRUE(met) << "in " << ATTEMPTS << " runs the signal never came at its moment; last log "
                   << run.log_bytes_at_signal << " bytes at the signal:\n"
                   << run.log;
  if (row.frames == signal_case::ALL) {
    // The signal changed nothing: the movie played to its end.
    EXPECT_NE(run.log.find("EOF reached"), std::string::npos) << run.log;
    EXPECT_TRUE(showed_last_of(run, frames));
  } else if (row.frames == signal_case::FEWER && met) {
    EXPECT_LT(run.frames_shown(), frames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AnyMoment, Signals,
    ::testing::Values(
        signal_case{"sigterm_at_once", SIGTERM, 0, 0, true, signal_case::ANY},
        signal_case{"sigint_at_once", SIGINT, 0, 0, true, signal_case::ANY},
        signal_case{"sighup_at_once", SIGHUP, 0, 0, true, signal_case::ANY},
        signal_case{"sighup_while_playing", SIGHUP, 100, 120, false, signal_case::FEWER},
        signal_case{"sigpipe_while_playing", SIGPIPE, 100, 120, false, signal_case::ALL}),
    [](const ::testing::TestParamInfo<signal_case>& param_info) { return param_info.param.name; });

// --- Odd inputs and the user's command.

TEST_F(EnvironmentFaults, FifoWithoutAWriterReadsAsAFileWithNoMovie) {
  std::string fifo = dir.file("pipe.avi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::ofstream(dir.file("tenvok.log")) << "an old log\n";
  player_run run = run_player(dir.path().string(), {fifo});
  expect_clean_end(run, 1);
  EXPECT_EQ(last_line(run.log),
            "AVI: missing video stream!? contact the author, it may be a bug :(")
      << run.log;
  EXPECT_EQ(run.log.find("an old log"), std::string::npos);
}

// scripts/play as a user starts it, with the install and build steps stubbed out: the
// command says each step in one line, and the player's own line says why it failed.
TEST_F(EnvironmentFaults, PlayCommandSaysWhyThePlayerFailed) {
  fs::path top = dir.path() / "tree";
  fs::create_directories(top / "scripts");
  fs::create_directories(top / "build");
  fs::create_directories(dir.path() / "bin");
  fs::copy_file(fs::path(SOURCE_DIR) / "scripts" / "play", top / "scripts" / "play");
  fs::create_symlink(MORAVEL, top / "build" / "moravel");
  for (fs::path stub : {top / "scripts" / "setup", dir.path() / "bin" / "cmake"}) {
    std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
    fs::permissions(stub, fs::perms::owner_all);
  }
  std::string env = "PATH=" + shell_quote(dir.file("bin")) + ":\"$PATH\" ";
  for (const auto& [name, value] : player_environment())
    env += name + "=" + shell_quote(value) + " ";
  for (const std::string& file : {dir.file("missing.avi"), movie}) {
    SCOPED_TRACE(file);
    command_result r = run_command("cd " + shell_quote(dir.path().string()) + " && " + env +
                                   shell_quote((top / "scripts" / "play").string()) + " " +
                                   shell_quote(file) + " 2>&1");
    bool fails = file != movie;
    EXPECT_EQ(r.status, fails ? 1 : 0) << r.out;
    // The steps, then the player's own line (its reason, or the result line); an old log is
    // never named.
    const std::string steps =
        "scripts/play: installing what is missing ...\n"
        "scripts/play: building the player ...\n"
        "scripts/play: playing " +
        file + " ...\n";
    ASSERT_EQ(r.out.substr(0, steps.size()), steps) << r.out;
    const std::string said = r.out.substr(steps.size());
    EXPECT_EQ(fails ? said : said.substr(0, said.find(": ")),
              fails ? "moravel: cannot open '" + file + "': No such file or directory\n" : movie);
  }
}

// --- The beep on a real PulseAudio server: a private one with a null sink, whose monitor
// is recorded while the player runs headless.

TEST_F(EnvironmentFaults, EndBeepSoundsOnARealSoundServer) {
  private_pulse_server server(dir.file("pulse"));
  ASSERT_TRUE(server.ready()) << server.error();
  ASSERT_TRUE(server.start_recording());
  run_options options;
  options.env.emplace_back("PULSE_SERVER", server.address());
  player_run run = run_player(dir.path().string(), {movie}, options);
  std::vector<int16_t> recording = server.stop_recording();
  expect_clean_end(run, 0);
  int loudest = 0;
  for (int16_t v : recording) loudest = std::max(loudest, std::abs(int(v)));
  EXPECT_GT(loudest, 2000) << "the recording is silent (" << recording.size() << " samples)\n"
                           << server.logs();
  EXPECT_NEAR(dominant_frequency(recording), 2200, 50);
}

}  // namespace
