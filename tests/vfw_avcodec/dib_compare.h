// Test support: compares a DIB the codec module wrote with a reference picture from ffmpeg.
#pragma once

#include <cstdint>
#include <string>

// "" when each DIB row (bottom row first, padded) holds the matching top-down reference row,
// else where the first difference is and how many bytes differ.
std::string dib_difference(const uint8_t* dib, int stride, const std::string& reference, int width,
                           int height, int bytes_per_pixel);
