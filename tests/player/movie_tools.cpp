/*
 * Builds shell commands for ffmpeg and ffprobe, runs them, and hands tests a movie file, a decoded
 * picture or a packet count to compare with the player's. A non-zero exit status is recorded as a
 * non-fatal test failure, so the helpers still return a value. The 5-6-5 conversion works purely
 * in memory on the picture text.
 */
#include "movie_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "avi_writer.h"
#include "run_command.h"

bool make_movie(const std::string& path, const std::string& size, int frames,
                const std::string& video_options, bool with_audio) {
  std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 ";
  // The sine source never ends by itself and -frames:v limits only video, so -shortest is what
  // stops the audio.
  if (with_audio) command += "-f lavfi -i sine=frequency=440 -c:a pcm_s16le -shortest ";
  command += "-frames:v " + std::to_string(frames) + " " + video_options + " " + shell_quote(path);
  command_result r = run_command(command);
  EXPECT_EQ(r.status, 0) << command;
  return r.status == 0;
}

// Passthrough timing keeps ffmpeg from duplicating or dropping frames, and -update 1 overwrites
// one file beside the movie.
std::string ffmpeg_last_frame(const std::string& path, const std::string& formats) {
  // Decode every frame (rgb24 PPMs after the conversion to pix_fmt) and keep the last.
  std::string command = "ffmpeg -nostdin -loglevel error -threads 1 -i " + shell_quote(path) +
                        " -an -vf format=" + formats +
                        ",format=rgb24 -fps_mode passthrough"
                        " -update 1 -f image2 -c:v ppm -y " +
                        shell_quote(path + ".last.ppm");
  command_result r = run_command(command);
  EXPECT_EQ(r.status, 0) << command;
  return avi_writer::read_file(path + ".last.ppm");
}

avi_writer::movie movie_for_video(int32_t width, int32_t height, uint32_t compression) {
  avi_writer::movie m;
  m.width = width;
  m.height = height;
  m.bit_count = 24;
  m.compression = m.handler = compression;
  m.audio_tag = -1;
  return m;
}

int ffprobe_video_packets(const std::string& path) {
  command_result r = run_command(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
      "-of default=nw=1:nk=1 " +
      shell_quote(path));
  EXPECT_EQ(r.status, 0);
  // Output without a leading number counts as 0.
  return std::atoi(r.out.c_str());
}

// The PPM's pixels as a 5-6-5 screen shows them, widened again as the screen dump does.
std::string as_565_screen(std::string ppm) {
  // Ends just behind the third newline, where the binary pixels start; an empty string comes back
  // unchanged.
  size_t header_end = 0;
  for (int newlines = 0; header_end < ppm.size() && newlines < 3; ++header_end)
    newlines += ppm[header_end] == '\n';
  for (size_t i = header_end; i + 2 < ppm.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      unsigned v = static_cast<unsigned char>(ppm[i + c]);
      // The top bits refill the cleared low ones, so 255 stays 255; 100 becomes 96 | 3 = 99 in red
      // or blue, and 100 | 1 = 101 in green, which keeps six bits.
      v = c == 1 ? ((v >> 2) << 2) | (v >> 6) : ((v >> 3) << 3) | (v >> 5);
      ppm[i + c] = char(v);
    }
  }
  return ppm;
}
