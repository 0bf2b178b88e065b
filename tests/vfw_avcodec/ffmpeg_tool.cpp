#include "ffmpeg_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "avi_writer.h"

namespace {

bool run(const std::string& command) {
  int status = std::system(command.c_str());
  if (status != 0) ADD_FAILURE() << "command failed (status " << status << "): " << command;
  return status == 0;
}

}  // namespace

bool make_test_avi(const std::string& path, const std::string& encoder, int width, int height,
                   int frames, const std::string& options) {
  std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
      std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) + " -c:v " + encoder;
  return run(command + " " + options + " '" + path + "'");
}

std::vector<std::string> ffmpeg_reference_frames(const std::string& path,
                                                 const std::string& pix_fmt, int width, int height,
                                                 int bytes_per_pixel) {
  std::string raw = path + "." + pix_fmt + ".raw";
  if (!run("ffmpeg -nostdin -v error -y -threads 1 -i '" + path +
           "' -fps_mode passthrough -f rawvideo -pix_fmt " + pix_fmt + " '" + raw + "'"))
    return {};
  std::string bytes = avi_writer::read_file(raw);
  size_t frame_size = size_t(width) * height * bytes_per_pixel;
  if (bytes.size() % frame_size != 0) {
    ADD_FAILURE() << raw << " holds " << bytes.size() << " bytes, not whole frames of "
                  << frame_size;
    return {};
  }
  std::vector<std::string> frames;
  for (size_t at = 0; at < bytes.size(); at += frame_size)
    frames.push_back(bytes.substr(at, frame_size));
  return frames;
}

std::string dib_difference(const uint8_t* dib, int stride, const std::string& reference, int width,
                           int height, int bytes_per_pixel) {
  size_t row_bytes = size_t(width) * bytes_per_pixel;
  size_t differing = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    const uint8_t* got = dib + size_t(height - 1 - y) * stride;
    const char* want = reference.data() + y * row_bytes;
    for (size_t x = 0; x < row_bytes; ++x) {
      if (got[x] == uint8_t(want[x])) continue;
      if (differing++ == 0)
        first = "row " + std::to_string(y) + " byte " + std::to_string(x) + ": " +
                std::to_string(got[x]) + " instead of " + std::to_string(uint8_t(want[x]));
    }
  }
  return differing ? first + " (" + std::to_string(differing) + " bytes differ)" : "";
}
