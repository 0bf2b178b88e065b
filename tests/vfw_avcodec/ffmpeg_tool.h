// Test support: ffmpeg as the maker of test movies and as the reference decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes `frames` frames of ffmpeg's moving test picture of width x height into an AVI file
// with `encoder` and further output options (such as "-vtag DIVX"). Fails the test when
// ffmpeg fails.
bool make_test_avi(const std::string& path, const std::string& encoder, int width, int height,
                   int frames, const std::string& options = "");

// ffmpeg's decode of `path` (one decoding thread), every frame converted to `pix_fmt` as raw,
// top-down, unpadded rows of width * bytes_per_pixel bytes; one string per frame.
std::vector<std::string> ffmpeg_reference_frames(const std::string& path,
                                                 const std::string& pix_fmt, int width, int height,
                                                 int bytes_per_pixel);

// "" when each row of the DIB (bottom row first, rows `stride` bytes apart) holds the matching
// row of a reference frame from ffmpeg_reference_frames, else where the first difference is
// and how many bytes differ.
std::string dib_difference(const uint8_t* dib, int stride, const std::string& reference, int width,
                           int height, int bytes_per_pixel);
