// Test support for the player's end-to-end tests: movies made with ffmpeg, and ffmpeg's and
// ffprobe's view of them as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes an AVI file with ffmpeg from lavfi's testsrc2; `video_options` choose the codec.
// Fails the calling test (and returns false) when ffmpeg fails.
bool make_movie(const std::string& path, const std::string& size, int frames,
                const std::string& video_options, bool with_audio = true);

// Set biBitCount, or the 32-bit field at byte `field` (biSize 0, biWidth 4, biHeight 8), of
// the video stream's format chunk in an AVI file in memory; false when there is no video
// format chunk.
bool set_video_bit_count(std::string& avi, int bits);
bool set_video_format_field(std::string& avi, size_t field, uint32_t value);

// ffmpeg's decode of the last video frame as a binary PPM, after the conversions of
// `formats` (a filter chain such as "rgb565le"), expanded to 8 bits a channel.
std::string ffmpeg_last_frame(const std::string& path, const std::string& formats);
// Number of video packets ffprobe reads from the file.
int ffprobe_video_packets(const std::string& path);
