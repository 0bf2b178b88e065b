// The input of the codec module's fuzz target, shared with the seed maker that turns real
// AVI files into such inputs.
//
// Layout: byte 0 picks the compression FOURCC from the codec table's list (every FOURCC the
// player hands a codec, uncompressed RGB's 0 too); byte 1 the
// output format (bits 0-1: 24-bit BGR, 16-bit 5-6-5, 32-bit BGRA, YUY2), bit 2 leaves the
// output's biSizeImage 0, bit 3 marks every frame a key frame (the player never does),
// bit 4 ends and begins the decompression again halfway; bytes 2-3 and 4-5 the width and the
// height (little-endian, taken modulo MAX_SIDE + 1: any side the player's display takes,
// the height then cut so that a 32-bit frame stays within MAX_FRAME_BYTES, the fuzzer's
// memory cap); bytes 6-7 the input's biBitCount.
// Then packets, each a little-endian 16-bit length and that many bytes (a length beyond the
// input takes what is left), at most MAX_PACKETS of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codec_tables.h"
#include "win32/vfw.h"

namespace codec_input {

// The FOURCCs the player hands the codec: its codec table's, as the table leaves them.
struct fourcc_list {
  uint32_t fourccs[256] = {};
  size_t count = 0;
};
inline const fourcc_list& fourccs() {
  static const fourcc_list list = [] {
    fourcc_list l;
    l.count = video_codec_fourccs(l.fourccs, sizeof l.fourccs / sizeof l.fourccs[0]);
    return l;
  }();
  return list;
}

constexpr size_t HEADER_BYTES = 8;
constexpr size_t MAX_PACKETS = 256;
// The largest side the player's display takes (DIVE_MAX_DIMENSION), and the largest frame
// in 32 bits a case makes: 4 MiB, a 1024 x 1024 or a 32768 x 32 picture.
constexpr int32_t MAX_SIDE = 32768;
constexpr int64_t MAX_FRAME_BYTES = int64_t(4) << 20;

enum output_kind : uint8_t { OUT_BGR24 = 0, OUT_RGB565 = 1, OUT_BGRA32 = 2, OUT_YUY2 = 3 };
constexpr uint8_t ZERO_SIZE_IMAGE = 0x04;
constexpr uint8_t KEY_FRAMES = 0x08;
constexpr uint8_t RESTART_HALFWAY = 0x10;

struct codec_case {
  uint32_t fourcc = 0;
  uint8_t options = 0;
  int32_t width = 0;
  int32_t height = 0;
  int16_t bit_count = 0;
  std::vector<std::string> packets;
};

inline uint32_t le16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// False when the input is shorter than its header.
inline bool parse(const uint8_t* data, size_t size, codec_case* c) {
  if (size < HEADER_BYTES) return false;
  c->fourcc = fourccs().fourccs[data[0] % fourccs().count];
  c->options = data[1];
  c->width = int32_t(le16_at(data + 2) % (MAX_SIDE + 1));
  c->height = int32_t(le16_at(data + 4) % (MAX_SIDE + 1));
  if (c->width > 0)
    c->height = int32_t(std::min<int64_t>(c->height, MAX_FRAME_BYTES / (4 * c->width)));
  c->bit_count = int16_t(le16_at(data + 6));
  c->packets.clear();
  size_t at = HEADER_BYTES;
  while (at < size && c->packets.size() < MAX_PACKETS) {
    size_t length = at + 2 <= size ? le16_at(data + at) : 0;
    at += 2;
    if (at > size) break;
    if (length > size - at) length = size - at;
    c->packets.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return true;
}

// The input for a case; packets longer than 65535 bytes are not representable and are cut.
inline std::string serialize(const codec_case& c, uint8_t fourcc_index) {
  auto le16 = [](std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
  };
  std::string s;
  s += char(fourcc_index);
  s += char(c.options);
  le16(s, uint32_t(c.width));
  le16(s, uint32_t(c.height));
  le16(s, uint16_t(c.bit_count));
  for (const std::string& p : c.packets) {
    size_t n = p.size() > 0xFFFF ? 0xFFFF : p.size();
    le16(s, uint32_t(n));
    s.append(p, 0, n);
  }
  return s;
}

}  // namespace codec_input
