// Fuzz target for the container: the input is a settings byte and one movie file. Each run
// is container_play (container_play.h: the reading mode from the settings byte, open_movie,
// every packet of d_video and d_audio) followed by movie_reset; fatal ends arrive as
// player_exit_called.
//
// The movie and the log are written in a folder of the process's own below the current
// one, so that parallel workers (-fork, -jobs) started in one folder never share a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avi/open_movie.h"
#include "base/fatal.h"
#include "base/log.h"
#include "container_play.h"

namespace {

const char* const MOVIE = "fuzz-movie.avi";

bool write_movie(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(MOVIE, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string own = "container-fuzz-" + std::to_string(getpid());
  if (mkdir(own.c_str(), 0700) != 0 || chdir(own.c_str()) != 0) {
    std::perror("container_fuzz: cannot make its working folder");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !write_movie(data + 1, size - 1)) return 0;
  log_delete_file();  // each run logs afresh, as each start of the player does
  try {
    container_play(data[0], MOVIE);
  } catch (const player_exit_called& end) {
    if (end.status != 0 && end.status != 1) __builtin_trap();
  }
  movie_reset();
  return 0;
}
