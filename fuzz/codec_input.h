// The input of the codec module's fuzz target, shared with the seed maker that turns real
// AVI files into such inputs.
//
// Layout: byte 0 picks the compression FOURCC from the codec table's list; byte 1 the
// output format (bits 0-1: 24-bit BGR, 16-bit 5-6-5, 32-bit BGRA, YUY2), bit 2 leaves the
// output's biSizeImage 0, bit 3 marks every frame a key frame (the player never does),
// bit 4 ends and begins the decompression again halfway; bytes 2-3 and 4-5 the width and the
// height (little-endian, taken modulo 1025, so 0 to 1024); bytes 6-7 the input's biBitCount.
// Then packets, each a little-endian 16-bit length and that many bytes (a length beyond the
// input takes what is left), at most MAX_PACKETS of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/vfw.h"

namespace codec_input {

// The FOURCCs the player hands the codec: its codec table's, as the table leaves them.
inline const uint32_t fourccs[] = {
    mmioFOURCC('M', 'P', 'G', '4'), mmioFOURCC('m', 'p', 'g', '4'), mmioFOURCC('M', 'P', '4', '2'),
    mmioFOURCC('m', 'p', '4', '2'), mmioFOURCC('d', 'i', 'v', '3'), mmioFOURCC('D', 'I', 'V', 'X'),
    mmioFOURCC('D', 'I', 'V', '3'), mmioFOURCC('D', 'I', 'V', '4'), mmioFOURCC('M', 'P', '4', '1'),
    mmioFOURCC('I', 'V', '5', '0'), mmioFOURCC('I', 'V', '4', '1'), mmioFOURCC('I', 'V', '3', '2'),
    mmioFOURCC('c', 'v', 'i', 'd'), mmioFOURCC('V', 'C', 'R', '2'), mmioFOURCC('A', 'S', 'V', '1'),
    mmioFOURCC('A', 'S', 'V', '2'), mmioFOURCC('I', '2', '6', '3'), mmioFOURCC('M', 'J', 'P', 'G'),
};
constexpr size_t FOURCC_COUNT = sizeof fourccs / sizeof fourccs[0];

constexpr size_t HEADER_BYTES = 8;
constexpr size_t MAX_PACKETS = 256;
constexpr int32_t MAX_SIDE = 1024;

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
  c->fourcc = fourccs[data[0] % FOURCC_COUNT];
  c->options = data[1];
  c->width = int32_t(le16_at(data + 2) % (MAX_SIDE + 1));
  c->height = int32_t(le16_at(data + 4) % (MAX_SIDE + 1));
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
