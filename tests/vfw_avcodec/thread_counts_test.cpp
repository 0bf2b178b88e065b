// Decoding threads per codec: never more running than the CPUs call for, and within the
// pictures' memory budget.
#include "thread_counts.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Looks up each row's decoder by name and checks what thread_count_for returns for it against the
// row's last number.
TEST(ThreadCounts, PerCodecCpusAndPictureSize) {
  struct {
    const char* decoder;
    // With h264 on 3 CPUs, `threads` falls from 6 at 1920x1080 to 4 at 3840x2160 and 3 at
    // 7680x4320; 0 CPUs still expects 1.
    int cpus, width, height, threads;
  } cases[] = {
      {"h264", 1, 1920, 1080, 1},       {"h264", 2, 1920, 1080, 4},  {"h264", 3, 1280, 720, 6},
      {"h264", 3, 1920, 1080, 6},       {"h264", 4, 1920, 1080, 4},  {"h264", 7, 1920, 1080, 7},
      {"h264", 3, 3840, 2160, 4},       {"h264", 3, 7680, 4320, 3},  {"h264", 15, 640, 480, 15},
      {"h264", 20, 640, 480, 16},       {"mpeg4", 3, 1920, 1080, 3}, {"ffv1", 7, 1920, 1080, 7},
      {"mpeg2video", 3, 1920, 1080, 3}, {"mjpeg", 0, 640, 480, 1},
  };
  for (const auto& c : cases) {
    const AVCodec* decoder = avcodec_find_decoder_by_name(c.decoder);
    // A libavcodec built without this decoder ends the test here, leaving later rows unchecked; a
    // wrong count below lets them run.
    ASSERT_NE(decoder, nullptr) << c.decoder;
    EXPECT_EQ(thread_count_for(decoder, c.cpus, c.width, c.height), c.threads)
        << c.decoder << " on " << c.cpus << " CPUs at " << c.width << "x" << c.height;
  }
}

}  // namespace
