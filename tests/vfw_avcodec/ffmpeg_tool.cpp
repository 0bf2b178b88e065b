/*
 * Puts ffmpeg command lines together as text and runs them through the shell. Two functions write
 * test movies; the third decodes a movie to a raw file beside it and cuts that into one string per
 * frame. A command that fails is recorded as a non-fatal gtest failure, so the test runs on and
 * callers must look at the result.
 */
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

bool make_changing_avi(const std::string& path, int width, int height, int frames,
                       const std::string& options) {
  std::string w = std::to_string(width), h = std::to_string(height);
  // An odd size is rounded up and cut back: 63 x 47 is generated as 64 x 48, then cropped from the
  // top left. The change to rgb24 comes first because crop rounds sizes down in formats with
  // subsampled chroma.
  std::string source = "testsrc2=size=" + std::to_string(width + width % 2) + "x" +
                       std::to_string(height + height % 2) + ":rate=25,format=rgb24,crop=" + w +
                       ":" + h + ":0:0";
  return run("ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -frames:v " +
             std::to_string(frames) + " " + options + " '" + path + "'");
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
  // Empty output passes this check and gives an empty vector with no failure recorded.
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
