#include "avi_patch.h"

#include "riff_bytes.h"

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

}  // namespace

bool set_video_bit_count(std::string& avi, int bits) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf)) return false;
  le16_put(avi, strf + 14, uint16_t(bits));
  return true;
}

bool set_video_format_field(std::string& avi, size_t field, uint32_t value) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf) || field + 4 > 40) return false;
  le32_put(avi, strf + field, value);
  return true;
}

bool set_video_fourcc(std::string& avi, uint32_t fourcc) {
  size_t strh = 0, strf = 0;
  if (!find_video_headers(avi, &strh, &strf)) return false;
  le32_put(avi, strh + 4, fourcc);
  le32_put(avi, strf + 16, fourcc);
  return true;
}
