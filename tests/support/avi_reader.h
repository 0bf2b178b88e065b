// Test support: reads the video stream of a RIFF/AVI file written by other tools (ffmpeg,
// GStreamer), so that tests can feed a codec the same packets a demuxer would.
//
// Walks every "RIFF" form of the file (also OpenDML "AVIX" extensions), takes the format of the
// first stream whose "strh" type is "vids" and the payloads of that stream's "##dc" and "##db"
// chunks in file order, inside "movi" and its "rec " lists. Sizes are bounds-checked; a file it
// cannot follow throws std::runtime_error.
#pragma once

#include <string>
#include <vector>

#include "win32/vfw.h"

namespace avi_reader {

struct video_track {
  BITMAPINFOHEADER format{};         // the first 40 bytes of the stream's "strf"
  std::string format_extra;          // the bytes of "strf" after those 40 (codec data)
  std::vector<std::string> packets;  // chunk payloads, empty chunks included
};

video_track read_video_track(const std::string& file_bytes);

}  // namespace avi_reader
