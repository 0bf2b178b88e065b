#include "avi_reader.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace avi_reader {

namespace {

struct riff_chunk {
  std::string_view id;
  std::string_view payload;
};

uint32_t read_le32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(bytes[at + k]);
  return v;
}

// Calls visit(chunk) for each chunk in `bytes`; chunks are padded to even lengths.
template <typename Visit>
void for_each_chunk(std::string_view bytes, Visit visit) {
  size_t at = 0;
  while (bytes.size() - at >= 8) {
    uint32_t length = read_le32(bytes, at + 4);
    if (length > bytes.size() - at - 8) throw std::runtime_error("AVI chunk runs past its parent");
    visit(riff_chunk{bytes.substr(at, 4), bytes.substr(at + 8, length)});
    at += 8 + size_t(length) + (length & 1);
    if (at > bytes.size()) break;
  }
}

bool is_list(const riff_chunk& c, std::string_view type) {
  return (c.id == "LIST" || c.id == "RIFF") && c.payload.size() >= 4 &&
         c.payload.substr(0, 4) == type;
}

struct reader {
  video_track track;
  int stream_count = 0;
  int video_stream = -1;
  std::string chunk_number;  // the video stream's two digits

  void stream_list(std::string_view contents) {
    int number = stream_count++;
    bool is_video = false;
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (c.id == "strh" && c.payload.size() >= 4 && c.payload.substr(0, 4) == "vids")
        is_video = true;
      if (c.id == "strf" && is_video && video_stream < 0) {
        if (c.payload.size() < sizeof(BITMAPINFOHEADER))
          throw std::runtime_error("video strf shorter than a BITMAPINFOHEADER");
        memcpy(&track.format, c.payload.data(), sizeof(BITMAPINFOHEADER));
        track.format_extra = c.payload.substr(sizeof(BITMAPINFOHEADER));
        video_stream = number;
        chunk_number = {char('0' + number / 10), char('0' + number % 10)};
      }
    });
  }

  void movie_list(std::string_view contents) {
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (is_list(c, "rec ")) return movie_list(c.payload.substr(4));
      if (video_stream >= 0 && c.id.substr(0, 2) == chunk_number &&
          (c.id.substr(2) == "dc" || c.id.substr(2) == "db"))
        track.packets.emplace_back(c.payload);
    });
  }

  void form(std::string_view contents) {
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (is_list(c, "hdrl")) {
        for_each_chunk(c.payload.substr(4), [&](const riff_chunk& s) {
          if (is_list(s, "strl")) stream_list(s.payload.substr(4));
        });
      } else if (is_list(c, "movi")) {
        movie_list(c.payload.substr(4));
      }
    });
  }
};

}  // namespace

video_track read_video_track(const std::string& file_bytes) {
  reader r;
  bool any_form = false;
  for_each_chunk(file_bytes, [&](const riff_chunk& c) {
    if (is_list(c, "AVI ") || is_list(c, "AVIX")) {
      any_form = true;
      r.form(c.payload.substr(4));
    }
  });
  if (!any_form) throw std::runtime_error("not a RIFF AVI file");
  if (r.video_stream < 0) throw std::runtime_error("no video stream");
  return r.track;
}

}  // namespace avi_reader
