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

// Encodes `frames` frames of ffmpeg's second test picture (testsrc2, whose colours change
// strongly from frame to frame, so a picture shown one frame late is far from the right
// one), cut to width x height (testsrc2 itself makes even sizes only) as RGB, into an AVI
// file with the video output options `options` (such as "-c:v mpeg4 -vtag XVID"); no audio.
// Give -pix_fmt where an encoder would otherwise pick an RGB format.
bool make_changing_avi(const std::string& path, int width, int height, int frames,
                       const std::string& options);

// ffmpeg's decode of `path` (one decoding thread), every frame converted to `pix_fmt` as raw,
// top-down, unpadded rows of width * bytes_per_pixel bytes; one string per frame.
std::vector<std::string> ffmpeg_reference_frames(const std::string& path,
                                                 const std::string& pix_fmt, int width, int height,
                                                 int bytes_per_pixel);
