// What fuzzing found, kept as regressions: every input in fuzz-findings/ (a settings byte
// and a movie file, as the container fuzz target takes them) is replayed through the same
// run in a child process, which must end on its own with status 0 or 1 and without a
// sanitizer report; and each finding's rule is checked on a small writer-made movie.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "container_play.h"
#include "temp_dir.h"

extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=86:halt_on_error=1"; }

namespace {

namespace fs = std::filesystem;
using namespace avi_writer;

constexpr unsigned HANG_SECONDS = 10;

// Exit status of `run` in a child process; -1 when a signal (or the hang alarm) ended it.
template <typename F>
int in_child(F run) {
  pid_t child = fork();
  if (child == 0) {
    alarm(HANG_SECONDS);
    run();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<fs::path> findings() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(FUZZ_FINDINGS)) out.push_back(entry.path());
  return out;
}

class FuzzFindings : public ::testing::TestWithParam<fs::path> {
 protected:
  scoped_temp_dir dir;
};

TEST_P(FuzzFindings, ReplayEndsNormally) {
  std::string input = read_file(GetParam().string());
  ASSERT_FALSE(input.empty());
  write_file("movie.avi", input.substr(1));
  int status = in_child([&] { container_play(uint8_t(input[0]), "movie.avi"); });
  EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzFindings, ::testing::ValuesIn(findings()),
                         [](const auto& param_info) {
                           std::string name = param_info.param.stem().string();
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Reading without an index, each queue goes back to where it stopped. When that is the end
// of a file whose size is not a multiple of the page size, the seek cannot land there and
// leaves the stream at the start of the last page; the data must end there, as a read into
// the end of the file ends it for both queues, instead of being read again from that page,
// which here (a movie list claiming more than the file holds, and a RIFF length that leads
// the walk back to it) would repeat the movie for ever.
TEST(SequentialReading, EndsWhenTheQueueStoppedAtTheEndOfTheFile) {
  scoped_temp_dir dir;
  movie m;
  m.index = index_mode::none;
  for (int i = 0; i < 4; ++i) {
    m.chunks.push_back({"01wb", std::string(size_t(9 + i), 'a'), {}});
    m.chunks.push_back({"00dc", std::string(size_t(20 + 2 * i), 'v'), {}});
  }
  built b = build(m);
  ASSERT_NE(b.bytes.size() % 4096, 0u);
  ASSERT_EQ(b.bytes.size(), size_t(b.movie_end));  // the last video chunk ends the file
  std::string bytes = b.bytes;
  const size_t movi_list = size_t(b.movie_start) - 12;
  bytes.replace(4, 4, le32(uint32_t(movi_list - 8)));
  bytes.replace(movi_list + 4, 4, le32(uint32_t(b.movie_end - b.movie_start + 4 + 64)));
  write_file("movie.avi", bytes);

  int status = in_child([] {
    player.ignore_index = 1;
    player.force_non_interleaved = 1;
    if (open_movie("movie.avi") != 0) _exit(2);
    int video = 0, audio = 0;
    while (container_take(player.d_video)) ++video;
    while (container_take(player.d_audio)) ++audio;  // only the one open_movie made current
    _exit(video == 4 && audio == 1 ? 0 : 3);
  });
  EXPECT_EQ(status, 0) << "3: another number of packets than the file has; -1: no end";
}

}  // namespace
