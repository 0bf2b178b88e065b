// Test support for the player's end-to-end tests: movies made with ffmpeg, and ffmpeg's and
// ffprobe's view of them as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "avi_patch.h"  // set_video_bit_count, set_video_fourcc
#include "avi_writer.h"

// Makes an AVI file with ffmpeg from lavfi's testsrc2; `video_options` choose the codec.
// Fails the calling test (and returns false) when ffmpeg fails.
bool make_movie(const std::string& path, const std::string& size, int frames,
                const std::string& video_options, bool with_audio = true);

// ffmpeg's decode of the last video frame as a binary PPM, after the conversions of
// `formats` (a filter chain such as "rgb565le"), expanded to 8 bits a channel.
std::string ffmpeg_last_frame(const std::string& path, const std::string& formats);
// The PPM's pixels as a 5-6-5 screen shows them, widened again as the screen dump does: what
// a 24-bit picture looks like after the blitter, which truncates each channel.
std::string as_565_screen(std::string ppm);
// A movie of this video format (24 bits, no sound) and no chunks yet, for writing a track's
// packets again with changes.
avi_writer::movie movie_for_video(int32_t width, int32_t height, uint32_t compression);
// Number of video packets ffprobe reads from the file.
int ffprobe_video_packets(const std::string& path);
