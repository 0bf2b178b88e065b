/*
 * Builds a minimal AVI file as a string, has libavformat open it and returns the codec its reader
 * chose for the video stream. The string grows from the inside out, because a chunk's length is
 * written ahead of its body. libavformat then reads it through two callbacks that share the
 * position in a memory_file, which must outlive the I/O context.
 */
#include "avi_reader_probe.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
// Appends four bytes and drops the upper two: 24 becomes 18 00 in hex.
void put16(std::string& s, uint16_t v) { put32(s, v), s.resize(s.size() - 2); }
void put_id(std::string& s, const char* id) { s.append(id, 4); }

// The length leaves out the eight header bytes. No pad byte is added, so a body must have an even
// length, as those built here do.
std::string chunk(const char* id, const std::string& body) {
  std::string s;
  put_id(s, id);
  put32(s, uint32_t(body.size()));
  return s + body;
}

std::string list(const char* type, const std::string& body) {
  std::string s(type, 4);
  return chunk("LIST", s + body);
}

// RIFF AVI with one 16 x 16 video stream of `fourcc` and an empty movie list.
std::string one_stream_avi(uint32_t fourcc) {
  std::string avih;
  for (uint32_t v : {40000u, 0u, 0u, 0u, 0u, 0u, 1u, 0u, 16u, 16u, 0u, 0u, 0u, 0u}) put32(avih, v);
  std::string strh;
  put_id(strh, "vids");
  put32(strh, fourcc);
  for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u, 0u, 0u}) put32(strh, v);
  std::string strf;
  for (uint32_t v : {40u, 16u, 16u}) put32(strf, v);
  put16(strf, 1);
  put16(strf, 24);
  put32(strf, fourcc);
  for (int i = 0; i < 5; ++i) put32(strf, 0);
  std::string hdrl = chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf));
  std::string riff = "AVI " + list("hdrl", hdrl) + list("movi", "");
  return chunk("RIFF", riff);
}

struct memory_file {
  std::string bytes;
  size_t at = 0;
};

int read_bytes(void* opaque, uint8_t* buf, int size) {
  auto& f = *static_cast<memory_file*>(opaque);
  // seek_bytes keeps the position within the file, so this subtraction cannot wrap.
  size_t n = std::min(size_t(size), f.bytes.size() - f.at);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, f.bytes.data() + f.at, n);
  f.at += n;
  return int(n);
}

int64_t seek_bytes(void* opaque, int64_t offset, int whence) {
  auto& f = *static_cast<memory_file*>(opaque);
  if (whence == AVSEEK_SIZE) return int64_t(f.bytes.size());
  int64_t base = whence == SEEK_CUR   ? int64_t(f.at)
                 : whence == SEEK_END ? int64_t(f.bytes.size())
                                      : 0;
  int64_t to = base + offset;
  if (to < 0 || to > int64_t(f.bytes.size())) return -1;
  f.at = size_t(to);
  return to;
}

}  // namespace

AVCodecID avi_reader_codec_id(uint32_t fourcc) {
  memory_file file{one_stream_avi(fourcc)};
  constexpr int BUFFER = 4096;
  auto* buffer = static_cast<uint8_t*>(av_malloc(BUFFER));
  AVIOContext* io =
      buffer ? avio_alloc_context(buffer, BUFFER, 0, &file, read_bytes, nullptr, seek_bytes)
             : nullptr;
  if (!io) {
    av_free(buffer);
    return AV_CODEC_ID_NONE;
  }
  AVCodecID id = AV_CODEC_ID_NONE;
  AVFormatContext* s = avformat_alloc_context();
  if (s) {
    s->pb = io;
    // A failed open frees the context itself and nulls s, so only success needs the close.
    if (avformat_open_input(&s, nullptr, av_find_input_format("avi"), nullptr) == 0) {
      if (s->nb_streams == 1 && s->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        id = s->streams[0]->codecpar->codec_id;
      avformat_close_input(&s);
    }
  }
  // libavformat may have replaced the buffer, so the context's current pointer is freed, not the
  // one allocated above. Closing the input leaves a caller's I/O context alone.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return id;
}
