// The stream reading a whole movie file, and the demuxer delivering every video packet of
// it as the playback thread takes them (open, drop the audio, take packets to the end).
// Bytes per second count the whole file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "avi/open_movie.h"
#include "base/player_state.h"
#include "bench_support.h"
#include "playback/video_packets.h"
#include "stream/stream.h"

namespace {

int64_t movie_size() { return int64_t(std::filesystem::file_size(bench_movie_path())); }

// Reads the file through the stream in pieces of the given size, as packets are copied.
void BM_StreamFile(benchmark::State& state) {
  std::vector<uint8_t> piece(size_t(state.range(0)));
  for (auto _ : state) {
    int fd = ::open(bench_movie_path().c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the movie");
      return;
    }
    stream* s = stream_create(fd, 0);
    while (!stream_at_end(s)) stream_get_bytes(s, piece.data(), int32_t(piece.size()));
    benchmark::DoNotOptimize(piece.data());
    std::free(s);
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * movie_size());
}
BENCHMARK(BM_StreamFile)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

int32_t count_packet(uint8_t* data, int32_t, void* packets) {
  benchmark::DoNotOptimize(data);
  ++*static_cast<int64_t*>(packets);
  return ICERR_OK;
}

void BM_DemuxFile(benchmark::State& state) {
  int64_t packets = 0;
  for (auto _ : state) {
    if (open_movie(bench_movie_path().c_str()) != 0) {
      state.SkipWithError("open_movie failed");
      return;
    }
    discard_audio_queue();
    play_video_packets(count_packet, &packets);
    movie_reset();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * movie_size());
  state.counters["packets"] = benchmark::Counter(double(packets) / double(state.iterations()));
}
BENCHMARK(BM_DemuxFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
