// The real player headless choosing a codec for a FOURCC the codec table does not list: it
// asks the modules of the codec folder in turn. The modules are copies of the fake recording
// module (each a file of its own, so each is loaded apart), told apart by their file names
// (fake_codec.h); the movies are built by hand with a FOURCC nothing lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "player_run.h"
#include "run_command.h"
#include "shown_frames.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t UNLISTED = mmioFOURCC('Z', 'q', '4', '2');
constexpr int PACKETS = 3;

class CodecSearch : public ::testing::Test {
 protected:
  // The codec folder: one copy of the fake module per name.
  void install(const std::vector<std::string>& names) {
    fs::path codecs = dir.path() / "codecs";
    fs::create_directories(codecs);
    for (const std::string& name : names)
      fs::copy_file(FAKE_CODEC_MODULE, codecs / name, fs::copy_options::overwrite_existing);
  }
  player_run play(uint32_t fourcc, const environment& fake = {}) {
    avi_writer::movie m;
    m.compression = m.handler = fourcc;
    for (int i = 0; i < PACKETS; ++i) m.chunks.push_back({"00dc", std::string(50, char(i)), {}});
    avi_writer::write_file(dir.file("movie.avi"), avi_writer::build(m).bytes);
    fs::remove(dir.file("loads.txt"));
    fs::remove(dir.file("codec.log"));
    fs::create_directories(dir.path() / "codecs");
    run_options options;
    options.env = player_environment({{"MORAVEL_CODEC_PATH", (dir.path() / "codecs").string()},
                                      {"FAKE_CODEC_LOADS", dir.file("loads.txt")},
                                      {"FAKE_CODEC_LOG", dir.file("codec.log")}});
    options.env.insert(options.env.end(), fake.begin(), fake.end());
    return run_player(dir.path().string(), {"movie.avi"}, options);
  }
  // Packets the modules were given: the fake logs a "DECOMPRESS ..." line for each.
  int packets_decoded() const {
    int n = 0;
    for (const std::string& line : lines_of(avi_writer::read_file(dir.file("codec.log"))))
      n += line.rfind("DECOMPRESS ", 0) == 0;
    return n;
  }
  // The modules loaded, in order of loading.
  std::vector<std::string> loads() const {
    return lines_of(avi_writer::read_file(dir.file("loads.txt")));
  }

  scoped_temp_dir dir;
};

std::string context(const player_run& run) { return run.log + run.stderr_text; }

// No module accepts: the log is, line for line, the one of a folder with nothing to ask,
// which ends with the table's lines for an unknown FOURCC.
TEST_F(CodecSearch, NoModuleAcceptingLogsWhatTheTableAloneLogs) {
  player_run alone = play(UNLISTED);
  ASSERT_EQ(alone.status, 1) << context(alone);
  EXPECT_NE(alone.log.find("UNKNOWN video codec: Zq42 (0x3234715A)\n"
                           "If you know this video format and codec, you can edit codecs in the "
                           "source!\nPlease contact the author, send this movie to be supported "
                           "by future version.\nwin32 video codec: '(null)' \n"),
            std::string::npos)
      << alone.log;

  install({"a.dll", "b.drv", "DivX.dll"});
  fs::copy_file(NO_DRIVERPROC_MODULE, dir.path() / "codecs" / "c.dll");
  avi_writer::write_file(dir.file("codecs/notes.txt"), "no module\n");
  player_run asked = play(UNLISTED, {{"FAKE_CODEC_REFUSE_QUERY", "a.dll,b.drv,DivX.dll"}});
  EXPECT_EQ(asked.status, 1) << context(asked);
  EXPECT_EQ(asked.log, alone.log);
  EXPECT_EQ(loads(), (std::vector<std::string>{"a.dll", "b.drv", "DivX.dll"}));
  EXPECT_FALSE(has_sanitizer_report(asked.stderr_text)) << asked.stderr_text;
}

// Several accept: the first in the documented order wins. Modules the table does not name
// come first, by name; a refusing one is passed over; the table's names come last.
TEST_F(CodecSearch, TheFirstModuleThatAcceptsInTheDocumentedOrderIsUsed) {
  install({"DivX.dll", "b.dll", "c.dll", "d.dll"});
  player_run run = play(UNLISTED, {{"FAKE_CODEC_REFUSE_QUERY", "b.dll"}});
  ASSERT_EQ(run.status, 0) << context(run);
  EXPECT_EQ(loads(), (std::vector<std::string>{"b.dll", "c.dll"}));
  EXPECT_NE(run.log.find("Video in Zq42 format (codec found by asking the modules)\n"
                         "win32 video codec: 'c.dll' \n"
                         "Successfully loaded codec c.dll, id 1\n"
                         "ICDecompressGetFormat OK\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("UNKNOWN"), std::string::npos) << run.log;
  // Every packet reaches the module. The fake answers at once, so how many of its first
  // frames meet the window's first blitter set-up and go undrawn depends on the machine.
  EXPECT_EQ(packets_decoded(), PACKETS) << context(run);
  EXPECT_TRUE(showed_last_of(run, PACKETS));
}

// A module that crashes or calls exit() while it is asked ends the run as in the table's
// steps: status 1 and one line naming the module and the step; no later module is asked.
TEST_F(CodecSearch, AModuleFailingInTheQueryIsContained) {
  for (const char* how : {"segv", "exit", "abort"}) {
    SCOPED_TRACE(how);
    install({"a.dll", "b.dll"});
    player_run run = play(UNLISTED, {{"FAKE_CODEC_MISBEHAVE", std::string("16395:") + how},
                                     {"FAKE_CODEC_MISBEHAVE_ONLY", "a.dll"}});
    EXPECT_EQ(run.status, 1) << context(run);
    EXPECT_EQ(run.signal, 0);
    const std::string line = std::string(how) == "exit"
                                 ? "Codec a.dll called exit() in ICM_DECOMPRESS_QUERY\n"
                                 : std::string("Codec a.dll crashed in ICM_DECOMPRESS_QUERY (") +
                                       (std::string(how) == "segv" ? "SIGSEGV" : "SIGABRT") + ")\n";
    EXPECT_NE(run.log.find(line), std::string::npos) << context(run);
    EXPECT_EQ(loads(), std::vector<std::string>{"a.dll"});
    EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << run.stderr_text;
  }
}

// A FOURCC the table lists loads the row's module and no other.
TEST_F(CodecSearch, AListedFourccLoadsExactlyOneModule) {
  install({"a.dll", "divxc32.dll", "z.dll"});
  player_run run = play(mmioFOURCC('D', 'I', 'V', '3'));
  ASSERT_EQ(run.status, 0) << context(run);
  EXPECT_EQ(loads(), std::vector<std::string>{"divxc32.dll"});
  EXPECT_NE(
      run.log.find("Video in DivX ;-) format\nwin32 video codec: 'divxc32.dll' [YUV][hack]\n"),
      std::string::npos)
      << run.log;
}

}  // namespace
