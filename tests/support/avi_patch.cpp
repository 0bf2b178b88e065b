#include "avi_patch.h"

namespace {

// Offset of the payload of the video stream's "strh" (type "vids") and of the "strf" after
// it, or false when there are none with room for a format header.
bool find_video_headers(const std::string& avi, size_t* strh, size_t* strf) {
  size_t h = avi.find("strh");
  while (h != std::string::npos && avi.compare(h + 8, 4, "vids") != 0) h = avi.find("strh", h + 1);
  if (h == std::string::npos) return false;
  size_t f = avi.find("strf", h);
  if (f == std::string::npos || f + 8 + 40 > avi.size()) return false;
  *strh = h + 8;
  *strf = f + 8;
  return true;
}

void put_le(std::string& avi, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) avi[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool set_video_bit_count(std::string& avi, int bits) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf)) return false;
  put_le(avi, strf + 14, uint32_t(bits), 2);
  return true;
}

bool set_video_format_field(std::string& avi, size_t field, uint32_t value) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf) || field + 4 > 40) return false;
  put_le(avi, strf + field, value, 4);
  return true;
}

bool set_video_fourcc(std::string& avi, uint32_t fourcc) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf)) return false;
  put_le(avi, strh + 4, fourcc, 4);
  put_le(avi, strf + 16, fourcc, 4);
  return true;
}
