// Test support: changes fields of the video stream's headers in the bytes of a whole AVI
// file made by another tool, for a case the tool cannot write itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sets biBitCount of the video stream's format chunk; false when there is no video format
// chunk.
bool set_video_bit_count(std::string& avi, int bits);
// Sets the 32-bit field at byte `field` of the video format header (biSize 0, biWidth 4,
// biHeight 8); false when there is no video format chunk.
bool set_video_format_field(std::string& avi, size_t field, uint32_t value);
// Sets the video stream's FOURCC: fccHandler of its "strh" and biCompression of its "strf";
// false when there is no video format chunk.
bool set_video_fourcc(std::string& avi, uint32_t fourcc);
