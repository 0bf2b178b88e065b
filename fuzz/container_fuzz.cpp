// Fuzz target for the container: the input is one movie file behind a settings byte.
//
// Byte 0 chooses how the player reads the file: bits 0-1 the layout (0 interleaved, 1 index
// forced non-interleaved, 2 no index and forced non-interleaved, that is sequential, 3 no
// index left interleaved), bits 2-3 the verbosity (so every message path is formatted),
// bit 4 whether the two queues are drained in turn instead of video first. The rest is the
// file. Each run opens it with open_movie, takes every packet of d_video and d_audio as a
// consumer would, and resets the player state; fatal ends arrive as player_exit_called.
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

#include "app/fatal.h"
#include "app/log.h"
#include "app/player_state.h"
#include "avi/open_movie.h"
#include "demux/demux.h"

namespace {

const char* const MOVIE = "fuzz-movie.avi";

bool write_movie(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(MOVIE, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// One packet of the queue; false at its end.
bool take(dstream* ds) {
  uint8_t* data = nullptr;
  int32_t n = ds_take_packet(ds, &data);
  if (n < 0) return false;
  // Touch the first and the last byte handed out, so a short payload shows up as a read
  // out of bounds where the consumer would meet it.
  if (n > 0) {
    volatile uint8_t first = data[0], last = data[n - 1];
    (void)first;
    (void)last;
  }
  return true;
}

void play(uint8_t settings) {
  switch (settings & 3) {
    case 1: player.force_non_interleaved = 1; break;
    case 2: player.ignore_index = 1; player.force_non_interleaved = 1; break;
    case 3: player.ignore_index = 1; break;
    default: break;
  }
  player.verbosity = (settings >> 2) & 3;
  bool in_turn = settings & 0x10;

  if (open_movie(MOVIE) != 0) return;
  if (in_turn) {
    bool video = true, audio = true;
    while (video || audio) {
      if (video) video = take(player.d_video);
      if (audio) audio = take(player.d_audio);
    }
  } else {
    while (take(player.d_video)) {}
    while (take(player.d_audio)) {}
  }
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
    play(data[0]);
  } catch (const player_exit_called& end) {
    if (end.status != 0 && end.status != 1) __builtin_trap();
  }
  movie_reset();
  return 0;
}
