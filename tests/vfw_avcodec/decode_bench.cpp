// Benchmark, not a test: decodes every video packet of an AVI file through the codec module
// the way the player does, several times, and prints frames per second. Compare with
//   ffmpeg -threads 1 -benchmark -i FILE -pix_fmt rgb565le -f null -
//
// usage: vfw_avcodec_bench FILE.avi MODULE_FILE [BITS=16] [ROUNDS=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE.avi MODULE_FILE [BITS=16] [ROUNDS=5]\n", argv[0]);
    return 2;
  }
  int bits = argc > 3 ? std::atoi(argv[3]) : 16;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(argv[1]));
  track.format.biSize = uint32_t(sizeof track.format + track.format_extra.size());  // what is held
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    codec_session codec(argv[2], track.format, bits, 0, track.format_extra);
    if (codec.start_result != ICERR_OK) {
      std::fprintf(stderr, "codec start failed: %ld\n", long(codec.start_result));
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    for (const std::string& packet : track.packets) codec.decompress(packet);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double fps = double(track.packets.size()) / took.count();
    if (fps > best) best = fps;
  }
  std::printf("%zu frames %dx%d at %d bits: best %.1f frames/s\n", track.packets.size(),
              track.format.biWidth, track.format.biHeight, bits, best);
  return 0;
}
