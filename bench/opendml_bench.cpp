// Opening and playing an OpenDML file of many parts: a part of frames, N parts that hold
// only a JUNK chunk, a part of frames. The time must grow linearly with N (the complexity
// fit reports it); the frames behind the empty parts are all delivered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "avi/open_movie.h"
#include "base/player_state.h"
#include "opendml_writer.h"
#include "playback/video_packets.h"

namespace {

int32_t count_frame(uint8_t* data, int32_t, void* frames) {
  benchmark::DoNotOptimize(data);
  ++*static_cast<int64_t*>(frames);
  return ICERR_OK;
}

void BM_OpenDmlParts(benchmark::State& state) {
  const std::string path = "parts-" + std::to_string(state.range(0)) + ".avi";
  std::vector<opendml_writer::part> parts = {{0, 3}};
  parts.insert(parts.end(), size_t(state.range(0)), opendml_writer::part{16, 0});
  parts.push_back({0, 3});
  opendml_writer::write_movie(path, {parts, false, false, opendml_writer::audio_mode::none});
  int64_t frames = 0;
  for (auto _ : state) {
    if (open_movie(path.c_str()) != 0) {
      state.SkipWithError("open_movie failed");
      return;
    }
    play_video_packets(count_frame, &frames);
    movie_reset();
  }
  if (frames != 6 * int64_t(state.iterations())) state.SkipWithError("frames were lost");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OpenDmlParts)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
