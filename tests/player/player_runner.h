// Test support: runs the real player binary headless in a directory of the test's own,
// with the platform's trace and screen dump switched on, and makes movies with ffmpeg.
#pragma once

#include <map>
#include <string>
#include <vector>

struct player_run {
  int status = -1;
  std::string log;    // tenvok.log of the run ("" when none was written)
  std::string trace;  // the platform's trace
  std::string dump;   // the screen dump (a PPM), "" when none was written
  bool created_window() const { return trace.find("window created") != std::string::npos; }
  int count(const std::string& what) const;  // occurrences in the trace
};

// Runs `moravel ARGS` in `dir`, headless, with a timeout; env adds or overrides variables.
player_run run_player(const std::string& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {});

// Makes an AVI file with ffmpeg from lavfi's testsrc2; `video_options` choose the codec.
// Fails the calling test (and returns false) when ffmpeg fails.
bool make_movie(const std::string& path, const std::string& size, int frames,
                const std::string& video_options, bool with_audio = true);

// Sets biBitCount of the video stream's format chunk in an AVI file in memory; false when
// there is no video format chunk.
bool set_video_bit_count(std::string& avi, int bits);

// ffmpeg's decode of the last video frame as a binary PPM, after the conversions of
// `formats` (a filter chain such as "bgr24,format=rgb565le"), expanded to 8 bits a channel.
std::string ffmpeg_last_frame(const std::string& path, const std::string& formats);
// Number of video packets ffprobe reads from the file.
int ffprobe_video_packets(const std::string& path);
