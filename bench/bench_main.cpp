// moravel_bench: the micro-benchmarks. The file benchmarks read the movie named by
// MORAVEL_BENCH_AVI, or else a 1280 x 720 MJPEG clip with PCM sound that ffmpeg makes in a
// scratch folder at start. The player's log, which opening a movie writes into the current
// directory, goes to that scratch folder as well. The screen is 2560 x 1440, 16 bits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "common/screen.h"

namespace {

std::string movie_path;

std::string make_clip(const std::filesystem::path& folder) {
  std::string path = (folder / "mjpeg-1280x720.avi").string();
  std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4"
      " -f lavfi -i sine=frequency=440:duration=4 -c:v mjpeg -q:v 4 -pix_fmt yuvj420p"
      " -c:a pcm_s16le '" +
      path + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "moravel_bench: ffmpeg could not make %s (is ffmpeg installed?)\n",
                 path.c_str());
    std::exit(1);
  }
  return path;
}

}  // namespace

const std::string& bench_movie_path() { return movie_path; }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char pattern[] = "/tmp/moravel-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("moravel_bench: mkdtemp");
    return 1;
  }
  std::filesystem::path scratch = pattern;
  const char* given = std::getenv("MORAVEL_BENCH_AVI");
  movie_path = given && *given ? std::filesystem::absolute(given).string() : make_clip(scratch);
  std::filesystem::current_path(scratch);

  screen_set_size(2560, 1440);  // room for the largest frame on the screen
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(scratch);
  return 0;
}
