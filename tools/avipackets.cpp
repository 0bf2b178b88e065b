// avipackets: opens an AVI file exactly as the player does and prints, one line each, the
// video packets in the order the player would decode them, then the player's log.
//
//   avipackets [-v N] [--ignore-index] [--force-non-interleaved] FILE
//
// Each packet line is "SIZE POS": the packet's length in bytes and the idx1 entry it was
// found through (-1 when it was found by walking the file). After the packets comes a line
// "--- tenvok.log ---" and the log of this run, which the tool writes into the current
// directory as the player would (an earlier log there is deleted first). The exit status
// is the player's: 0, or 1 when the file cannot be opened or is refused (the log says why).
//
// The movie is opened in a child process, so that the log is printed even when the open
// ends the process as the player would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "avi/open_movie.h"
#include "base/log.h"
#include "base/player_state.h"
#include "demux/demux.h"
#include "playback/video_packets.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: avipackets [-v N] [--ignore-index] [--force-non-interleaved] FILE\n");
  return 2;
}

int32_t print_packet(uint8_t*, int32_t length, void*) {
  std::printf("%d %d\n", length, player.d_video->cur_pos);
  return ICERR_OK;
}

// What the playback thread does with the streams: the audio is dropped, then every video
// packet is taken in turn.
int list_packets(const char* path) {
  if (open_movie(path) != 0) return 1;
  discard_audio_queue();
  play_video_packets(print_packet, nullptr);
  std::fflush(stdout);
  return 0;
}

void print_log() {
  std::printf("--- %s ---\n", LOG_FILE_NAME);
  std::fflush(stdout);
  if (FILE* f = std::fopen(LOG_FILE_NAME, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-v") && i + 1 < argc)
      player.verbosity = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--ignore-index"))
      player.ignore_index = 1;
    else if (!std::strcmp(argv[i], "--force-non-interleaved"))
      player.force_non_interleaved = 1;
    else if (argv[i][0] == '-' && argv[i][1] != '\0')
      return usage();
    else if (!path)
      path = argv[i];
    else
      return usage();
  }
  if (!path) return usage();

  log_delete_file();
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    std::perror("avipackets: fork");
    return 1;
  }
  if (child == 0) std::_Exit(list_packets(path));

  int status = 0;
  if (waitpid(child, &status, 0) < 0) {
    std::perror("avipackets: waitpid");
    return 1;
  }
  print_log();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "avipackets: the open ended abnormally (signal %d)\n", WTERMSIG(status));
  return 1;
}
