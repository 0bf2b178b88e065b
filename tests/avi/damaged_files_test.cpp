// Damaged files through every layout: truncations at many lengths and single flipped bits
// of a small movie with audio and index. Each case opens the file and takes every video and
// audio packet in a child process; the child must end normally (status 0, or 1 for a fatal
// condition the player logs), within its time limit, and without a sanitizer report
// (reported with status 86 in the sanitizer build).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "avi/open_movie.h"
#include "avi_writer.h"
#include "base/player_state.h"
#include "demux/demux.h"
#include "temp_dir.h"

extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=86:halt_on_error=1"; }

namespace {

using namespace avi_writer;

std::string fixture() {
  movie m;
  for (int i = 0; i < 6; ++i) {
    m.chunks.push_back({"00dc", std::string(size_t(40 + i * 7), char('v' + i)), {}});
    m.chunks.push_back({"01wb", std::string(size_t(17 + i), 'a'), {}});
  }
  m.chunks.push_back({"JUNK", std::string(5, 'j'), {}, 0x10, false});
  return build(m).bytes;
}

struct mode {
  const char* name;
  int32_t ignore_index;
  int32_t force_non_interleaved;
};
void PrintTo(const mode& m, std::ostream* os) { *os << m.name; }
const mode modes[] = {{"interleaved", 0, 0}, {"indexed", 0, 1}, {"sequential", 1, 1}};

// Status of a whole run on `bytes` in a child process; -1 for a signal or a hang.
int run_in_child(const std::string& bytes, const mode& m, int32_t verbosity = 1) {
  write_file("damaged.avi", bytes);
  pid_t child = fork();
  if (child == 0) {
    alarm(10);
    player.verbosity = verbosity;
    player.ignore_index = m.ignore_index;
    player.force_non_interleaved = m.force_non_interleaved;
    if (open_movie("damaged.avi") != 0) _exit(1);
    uint8_t* data;
    while (ds_take_packet(player.d_video, &data) >= 0) {}
    while (ds_take_packet(player.d_audio, &data) >= 0) {}
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DamagedFiles : public ::testing::TestWithParam<mode> {
 protected:
  scoped_temp_dir dir;
};

TEST_P(DamagedFiles, TruncatedAtAnyLength) {
  std::string whole = fixture();
  for (size_t n = 0; n <= whole.size(); n += 5) {
    int status = run_in_child(whole.substr(0, n), GetParam());
    EXPECT_TRUE(status == 0 || status == 1) << "truncated to " << n << ": status " << status;
  }
}

TEST_P(DamagedFiles, WithOneBitFlipped) {
  std::string whole = fixture();
  uint32_t state = 12345;  // a fixed sequence of positions, the same on every run
  for (int i = 0; i < 120; ++i) {
    state = state * 1103515245u + 12345u;
    size_t at = (state >> 8) % whole.size();
    int bit = int(state >> 28) & 7;
    std::string bytes = whole;
    bytes[at] = char(bytes[at] ^ (1 << bit));
    int status = run_in_child(bytes, GetParam(), 3);  // every message path runs too
    EXPECT_TRUE(status == 0 || status == 1)
        << "bit " << bit << " of byte " << at << ": status " << status;
  }
}

TEST_P(DamagedFiles, WithHeaderFieldsSetToExtremes) {
  std::string whole = fixture();
  for (uint32_t value : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u}) {
    for (size_t at = 4; at + 4 <= whole.size(); at += 4) {
      std::string bytes = whole;
      for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = char((value >> (8 * k)) & 0xFF);
      int status = run_in_child(bytes, GetParam());
      EXPECT_TRUE(status == 0 || status == 1)
          << "word at " << at << " set to " << value << ": status " << status;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedFiles, ::testing::ValuesIn(modes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
