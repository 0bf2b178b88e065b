// Test support: changes fields of the video stream's headers in the bytes of a whole AVI
// file made by another tool, for a case the tool cannot write itself.
#pragma once

#include <cstdint>
#include <string>

// Sets biBitCount of the video stream's format chunk; false when there is no video format
// chunk.
bool set_video_bit_count(std::string& avi, int bits);
// Sets the video stream's FOURCC: fccHandler of its "strh" and biCompression of its "strf";
// false when there is no video format chunk.
bool set_video_fourcc(std::string& avi, uint32_t fourcc);
