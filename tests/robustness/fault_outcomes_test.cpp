// Runs that go wrong must say so and end: a movie that showed nothing, a read error in the
// middle of the file, threads that cannot start, a tiny stack limit, codec modules that
// never answer, smash memory or write past the frame buffer, and a file whose tail is a
// long run of zeros. Faults come from LD_PRELOAD shims built with the tests and from the
// recording fake module under the movie's codec file name. Each run ends on its own within
// its bound, with the stated status, a clear last line and no sanitizer report.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avi_patch.h"
#include "avi_writer.h"
#include "clean_end.h"
#include "files.h"
#include "movie_tools.h"
#include "player_run.h"
#include "run_command.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int FRAMES = 10;

class FaultOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    movie = dir.file("movie.avi");
    ASSERT_TRUE(make_movie(movie, "64x48", FRAMES, "-c:v msmpeg4 -vtag DIV3"));
  }

  // The fake module answers for the movie's codec file name.
  run_options with_fake_codec(const std::string& misbehaviour = "") {
    fs::create_directories(dir.path() / "codecs");
    if (!fs::exists(dir.path() / "codecs" / "divxc32.dll"))
      fs::create_symlink(FAKE_CODEC_MODULE, dir.path() / "codecs" / "divxc32.dll");
    run_options options;
    options.env.emplace_back("MORAVEL_CODEC_PATH", dir.file("codecs"));
    if (!misbehaviour.empty()) options.env.emplace_back("FAKE_CODEC_MISBEHAVE", misbehaviour);
    return options;
  }

  // A shim of this build loaded first; the sanitizer runtime then no longer comes first,
  // which it is told to accept.
  static void preload(run_options& options, const char* shim) {
    options.env.emplace_back("LD_PRELOAD", shim);
    options.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:exitcode=86:verify_asan_link_order=0");
  }

  scoped_temp_dir dir;
  std::string movie;
};

// --- A movie that showed nothing fails; one that showed some of its pictures does not.

struct shown_case {
  const char* name;
  const char* misbehaviour;  // of the fake module; "": the player's own module
  const char* fourcc;        // the movie relabelled; "": as made
  int32_t width;             // declared picture width; 0: as made
  int status;
  const char* last_line;  // "": any
};

void PrintTo(const shown_case& row, std::ostream* out) { *out << row.name; }

class NothingShown : public FaultOutcomes, public ::testing::WithParamInterface<shown_case> {};

TEST_P(NothingShown, FailsWhileAPartlyShownMovieDoesNot) {
  const shown_case& row = GetParam();
  std::string bytes = read_file(movie);
  if (*row.fourcc) {
    ASSERT_TRUE(set_video_fourcc(
        bytes, mmioFOURCC(row.fourcc[0], row.fourcc[1], row.fourcc[2], row.fourcc[3])));
  }
  if (row.width) {
    ASSERT_TRUE(set_video_format_field(bytes, 4, uint32_t(row.width)));
  }
  avi_writer::write_file(dir.file("case.avi"), bytes);
  run_options options = *row.misbehaviour ? with_fake_codec(row.misbehaviour) : run_options{};
  player_run run = run_player(dir.path().string(), {dir.file("case.avi")}, options);
  expect_clean_end(run, row.status);
  if (*row.last_line) {
    EXPECT_EQ(last_line(run.log), row.last_line) << run.log;
  }
  EXPECT_EQ(run.frames_shown() > 0, row.status == 0) << run.trace;
  EXPECT_EQ(run.count("beep hz=2200 ms=10\n"), 1) << run.trace;  // the window closed as usual
  EXPECT_EQ(run.stderr_text, row.status ? "moravel: " + last_line(run.log) + "\n" : "");
}

constexpr const char* NOTHING_SHOWN = "Nothing shown: no frame of the movie was decoded and drawn";

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingShown,
    ::testing::Values(
        // MS MPEG-4 v3 labelled as MPEG-4 part 2: every packet fails to decode.
        shown_case{"mislabelled_stream", "", "XVID", 0, 1, NOTHING_SHOWN},
        shown_case{"codec_refuses_every_frame", "16397:fail", "", 0, 1, NOTHING_SHOWN},
        // DIVE refuses a picture this wide: every frame fails to draw.
        shown_case{"no_frame_drawable", "", "", 40000, 1, NOTHING_SHOWN},
        shown_case{"first_frame_refused", "16397:fail_first", "", 0, 0, ""}),
    [](const ::testing::TestParamInfo<shown_case>& param_info) { return param_info.param.name; });

// --- A read error is not the end of the file.

struct read_error_case {
  const char* name;
  long fail_from;   // file offsets from which reads fail ...
  long fail_until;  // ... up to this one (0: the end of the file)
  bool plays_some;  // frames read before the error are shown
};

void PrintTo(const read_error_case& row, std::ostream* out) { *out << row.name; }

class ReadErrors : public FaultOutcomes, public ::testing::WithParamInterface<read_error_case> {};

TEST_P(ReadErrors, EndWithStatus1AfterWhatWasRead) {
  const read_error_case& row = GetParam();
  std::string long_movie = dir.file("long.avi");
  ASSERT_TRUE(make_movie(long_movie, "320x240", 100, "-c:v msmpeg4 -vtag DIV3 -q:v 2"));
  ASSERT_GT(fs::file_size(long_movie), uintmax_t(row.fail_until) * 2);
  run_options options;
  preload(options, READ_EIO_SHIM);
  options.env.emplace_back("SHIM_EIO_FILE", fs::canonical(long_movie).string());
  options.env.emplace_back("SHIM_EIO_AFTER", std::to_string(row.fail_from));
  if (row.fail_until) options.env.emplace_back("SHIM_EIO_UNTIL", std::to_string(row.fail_until));
  player_run run = run_player(dir.path().string(), {long_movie}, options);
  expect_clean_end(run, 1);
  // One line with the offset (a page boundary: the stream reads whole pages) and the reason.
  char line[80];
  std::snprintf(line, sizeof line, "Read error at offset 0x%lX: Input/output error\n",
                row.fail_from);
  EXPECT_EQ(count_of(run.log, "Read error"), 1u) << run.log;
  EXPECT_NE(run.log.find(line), std::string::npos) << run.log;
  if (row.plays_some) {
    EXPECT_GT(run.frames_shown(), 0);
    EXPECT_LT(run.frames_shown(), 100);
    EXPECT_EQ(last_line(run.log), "Playback ended early: the file could not be read to its end")
        << run.log;
  }
  if (row.plays_some)
    EXPECT_EQ(run.stderr_text.rfind("moravel: " + last_line(run.log), 0), 0u) << run.stderr_text;
  else
    EXPECT_EQ(run.stderr_text, "moravel: cannot read '" + long_movie + "': Input/output error\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadErrors,
                         ::testing::Values(read_error_case{"at_the_first_read", 0, 0, false},
                                           // A bad stretch; the index behind it reads.
                                           read_error_case{"in_the_movie_data", 1 << 18, 1 << 19,
                                                           true}),
                         [](const ::testing::TestParamInfo<read_error_case>& param_info) {
                           return param_info.param.name;
                         });

// --- Threads that cannot start: pthread_create fails after N threads, for every N up to
// the number the player starts. The watcher of the closing signals, the playback thread and
// the codec calls' watchdog are needed and their loss ends the run with a line; the
// blitter, the worker pool and the beep do without.

TEST_F(FaultOutcomes, ThreadsThatCannotStartEndTheRunWithALineOrAreDoneWithout) {
  const char* needed_lines[] = {"WinInitialize failed!",
                                "Can't start the playback thread: DosCreateThread returned 8",
                                "Can't start the watchdog thread for codec divxc32.dll"};
  // The fake module starts no thread; the player's own module has a worker pool.
  for (bool own_module : {false, true}) {
    SCOPED_TRACE(own_module ? "the player's codec module" : "the fake codec module");
    auto options_for = [&] {
      run_options options = own_module ? run_options{} : with_fake_codec();
      preload(options, THREAD_LIMIT_SHIM);
      return options;
    };
    run_options counted = options_for();
    counted.env.emplace_back("SHIM_THREADS_COUNT", dir.file("threads"));
    player_run all = run_player(dir.path().string(), {movie}, counted);
    expect_clean_end(all, 0);
    const int threads = std::atoi(read_file(dir.file("threads")).c_str());
    ASSERT_GE(threads, 4) << "watcher, playback, watchdog and at least the beep";

    for (int allowed = 0; allowed <= threads; ++allowed) {
      SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
      run_options options = options_for();
      options.env.emplace_back("SHIM_THREADS_ALLOWED", std::to_string(allowed));
      player_run run = run_player(dir.path().string(), {movie}, options);
      if (allowed < 3) {
        expect_clean_end(run, 1);
        EXPECT_EQ(last_line(run.log), needed_lines[allowed]) << run.log;
        EXPECT_EQ(run.frames_shown(), 0);
        EXPECT_EQ(run.stderr_text.rfind("moravel: " + std::string(needed_lines[allowed]), 0), 0u)
            << run.stderr_text;
      } else {
        expect_clean_end(run, 0);
        EXPECT_TRUE(showed_last_of(run, FRAMES));
        EXPECT_EQ(run.count("beep hz=2200 ms=10\n"), 1) << run.trace;
        EXPECT_EQ(run.stderr_text, "");
      }
    }
  }
}

// A stack limit of 24 KiB starves no thread: each is given its own stack size.
TEST_F(FaultOutcomes, PlaysUnderATinyStackLimit) {
  run_options options;
  options.limits = {{RLIMIT_STACK, 24 * 1024}};
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(showed_last_of(run, FRAMES));
  EXPECT_EQ(run.count("beep hz=2200 ms=10\n"), 1) << run.trace;
}

// --- Codec modules that never answer, or write where they must not: the run ends with
// status 1 and the line of the watchdog or of the fault handler, without waiting for them.

struct module_case {
  const char* misbehaviour;
  const char* last_line;
};

void PrintTo(const module_case& row, std::ostream* out) { *out << row.misbehaviour; }

class HostileModules : public FaultOutcomes, public ::testing::WithParamInterface<module_case> {};

TEST_P(HostileModules, EndWithStatus1AndTheirLine) {
  const module_case& row = GetParam();
  run_options options = with_fake_codec(row.misbehaviour);
  options.env.emplace_back("MORAVEL_CODEC_TIMEOUT", "0.5");
  options.timeout_s = 30;
  options.reason_fd = true;
  player_run run = run_player(dir.path().string(), {movie}, options);
  expect_clean_end(run, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(last_line(run.log), row.last_line) << run.log;
  EXPECT_EQ(run.stderr_text, "moravel: " + std::string(row.last_line) + "\n");
  EXPECT_EQ(run.reason_text, std::string(row.last_line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileModules,
    ::testing::Values(
        module_case{"load:hang", "Codec divxc32.dll does not answer in LoadLibrary"},
        module_case{"3:hang", "Codec divxc32.dll does not answer in DRV_OPEN"},
        module_case{"16397:hang", "Codec divxc32.dll does not answer in ICM_DECOMPRESS"},
        module_case{"16397:spin", "Codec divxc32.dll does not answer in ICM_DECOMPRESS"},
        module_case{"16397:overrun", "Codec divxc32.dll crashed in ICM_DECOMPRESS (SIGSEGV)"}),
    [](const ::testing::TestParamInfo<module_case>& param_info) {
      std::string name = param_info.param.misbehaviour;
      for (char& c : name)
        if (c == ':') c = '_';
      return name;
    });

// A module that writes over the executable's table of bound functions before it faults:
// the crash line comes every time, since the handler needs no binding at that moment.
TEST_F(FaultOutcomes, CrashLineComesAfterTheModuleSmashedMemory) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt + 1));
    player_run run = run_player(dir.path().string(), {movie}, with_fake_codec("16397:smash"));
    expect_clean_end(run, 1);
    ASSERT_EQ(last_line(run.log), "Codec divxc32.dll crashed in ICM_DECOMPRESS (SIGSEGV)")
        << run.log;
  }
}

// A generous limit is no limit for a codec that answers: the default and a setting let a
// whole movie play (an unusable setting is refused at start, see run_test).
TEST_F(FaultOutcomes, CodecsThatAnswerPlayUnderEveryLimitSetting) {
  for (const char* setting : {"", "30"}) {
    SCOPED_TRACE(std::string("MORAVEL_CODEC_TIMEOUT=") + setting);
    run_options options;
    options.env.emplace_back("MORAVEL_CODEC_TIMEOUT", setting);
    player_run run = run_player(dir.path().string(), {movie}, options);
    expect_clean_end(run, 0);
    EXPECT_TRUE(showed_last_of(run, FRAMES));
  }
}

// --- The watchdog judges a call by the processor time it gets, not by the clock.

// LOOPS busy processes on one processor, which the calling thread (and every player it
// starts) then shares with them, for as long as the object lives.
class shared_processor {
 public:
  explicit shared_processor(int loops) {
    sched_getaffinity(0, sizeof before_, &before_);
    int cpu = 0;
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &before_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    for (int i = 0; pinned_ && i < loops; ++i) {
      pid_t pid = fork();
      if (pid == 0)
        for (volatile unsigned n = 0;;) n = n + 1;
      if (pid > 0) loops_.push_back(pid);
    }
  }
  ~shared_processor() {
    for (pid_t pid : loops_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    sched_setaffinity(0, sizeof before_, &before_);
  }
  size_t loops() const { return loops_.size(); }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
  std::vector<pid_t> loops_;
};

// One FFV1 frame of noise takes about 0.4 s of processor time to decode; on a processor
// shared with four busy loops that is some 2 s, four times the limit, yet the codec works
// all along and its frame plays. A module that waits for ever is still ended as soon.
TEST_F(FaultOutcomes, ASlowFrameOnABusyProcessorPlaysWhileAHungCodecIsEnded) {
  const std::string frame = dir.file("ffv1.avi");
  ASSERT_EQ(run_command("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                        "'color=c=gray:s=3000x3000,noise=alls=100:allf=t' -frames:v 1 -c:v ffv1 " +
                        shell_quote(frame))
                .status,
            0);
  shared_processor busy(4);
  ASSERT_EQ(busy.loops(), 4u);
  run_options options;
  options.env.emplace_back("MORAVEL_CODEC_TIMEOUT", "0.5");
  options.timeout_s = 120;
  player_run slow = run_player(dir.path().string(), {frame}, options);
  expect_clean_end(slow, 0);
  EXPECT_EQ(slow.frames_shown(), 1) << slow.log;
  EXPECT_EQ(slow.stderr_text, "");

  run_options hung = with_fake_codec("16397:hang");
  hung.env.emplace_back("MORAVEL_CODEC_TIMEOUT", "0.5");
  hung.timeout_s = 30;
  player_run run = run_player(dir.path().string(), {movie}, hung);
  expect_clean_end(run, 1);
  EXPECT_EQ(last_line(run.log), "Codec divxc32.dll does not answer in ICM_DECOMPRESS") << run.log;
}

// --- A file whose last gigabytes are zeros, as a capture program leaves a file it allocated
// ahead: the walk steps over them, the log and the frames are those of the file without
// them, and a SIGTERM during the walk closes the player before the walk ends.

class ZeroTail : public FaultOutcomes {
 protected:
  void SetUp() override {
    FaultOutcomes::SetUp();
    padded = dir.file("padded.avi");
    fs::copy_file(movie, padded);
    fs::resize_file(padded, (uintmax_t(2) << 30) - 4096);  // sparse: no disk is used
  }
  void TearDown() override { fs::remove(padded); }
  std::string padded;
};

TEST_F(ZeroTail, IsWalkedWithTheSameLogAndFrames) {
  player_run plain = run_player(dir.path().string(), {movie});
  expect_clean_end(plain, 0);
  run_options options;
  options.timeout_s = 60;
  player_run run = run_player(dir.path().string(), {padded}, options);
  expect_clean_end(run, 0);
  EXPECT_EQ(run.log, plain.log);
  EXPECT_TRUE(showed_last_of(run, FRAMES));
}

// 16 GiB of zeros take seconds to walk on any machine, longer the busier it is, while a
// close asked during the opening waits for it half a second: the player must end, with
// status 0, before the file is open.
TEST_F(ZeroTail, SigtermDuringTheWalkClosesBeforeTheFileIsOpen) {
  fs::resize_file(padded, uintmax_t(16) << 30);
  run_options options;
  options.signal = SIGTERM;
  options.signal_at_ms = 20;
  options.timeout_s = 60;
  player_run run = run_player(dir.path().string(), {padded}, options);
  expect_clean_end(run, 0);
  ASSERT_GE(run.signal_sent_at_ms, 0) << "the player never handled the signal";
  EXPECT_EQ(run.log.find("file successfully opened"), std::string::npos) << run.log;
}

}  // namespace
