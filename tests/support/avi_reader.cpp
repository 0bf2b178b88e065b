/*
 * Pulls one video stream out of a whole AVI held in memory. read_video_track hands each RIFF form
 * to reader::form, which sends header lists to stream_list and movie data to movie_list. One
 * reader serves every form, so packets of later forms join the same track. Headers have to come
 * before movie data: movie_list skips chunks until stream_list has set video_stream and
 * chunk_number.
 */
#include "avi_reader.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "riff_bytes.h"

namespace avi_reader {

namespace {

// Calls visit(chunk) for each chunk in `bytes`; a chunk that runs past them is an error.
template <typename Visit>
void for_each_chunk(std::string_view bytes, Visit visit) {
  riff_walk(bytes, 0, bytes.size(), [&](const riff_chunk& c) {
    if (c.cut()) throw std::runtime_error("AVI chunk runs past its parent");
    visit(c);
  });
}

struct reader {
  video_track track;
  int stream_count = 0;
  int video_stream = -1;
  std::string chunk_number;  // the video stream's two digits

  void stream_list(std::string_view contents) {
    // Counts every stream list, whatever its type, because the number has to match the digits in
    // the movie chunk ids.
    int number = stream_count++;
    bool is_video = false;
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (c.id == "strh" && c.payload.size() >= 4 && c.payload.substr(0, 4) == "vids")
        is_video = true;
      // The strh must come before the strf, since is_video is set from it; the video_stream test
      // keeps the first video stream when there are more.
      if (c.id == "strf" && is_video && video_stream < 0) {
        if (c.payload.size() < sizeof(BITMAPINFOHEADER))
          throw std::runtime_error("video strf shorter than a BITMAPINFOHEADER");
        memcpy(&track.format, c.payload.data(), sizeof(BITMAPINFOHEADER));
        track.format_extra = c.payload.substr(sizeof(BITMAPINFOHEADER));
        video_stream = number;
        // Stream 1 gives "01" and stream 12 gives "12".
        chunk_number = {char('0' + number / 10), char('0' + number % 10)};
      }
    });
  }

  void movie_list(std::string_view contents) {
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (c.is_list("rec ")) return movie_list(c.payload.substr(4));
      if (video_stream >= 0 && c.id.substr(0, 2) == chunk_number &&
          (c.id.substr(2) == "dc" || c.id.substr(2) == "db"))
        track.packets.emplace_back(c.payload);
    });
  }

  void form(std::string_view contents) {
    for_each_chunk(contents, [&](const riff_chunk& c) {
      if (c.is_list("hdrl")) {
        for_each_chunk(c.payload.substr(4), [&](const riff_chunk& s) {
          if (s.is_list("strl")) stream_list(s.payload.substr(4));
        });
      } else if (c.is_list("movi")) {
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
    if (c.is_list("AVI ") || c.is_list("AVIX")) {
      any_form = true;
      r.form(c.payload.substr(4));
    }
  });
  if (!any_form) throw std::runtime_error("not a RIFF AVI file");
  if (r.video_stream < 0) throw std::runtime_error("no video stream");
  return r.track;
}

}  // namespace avi_reader
