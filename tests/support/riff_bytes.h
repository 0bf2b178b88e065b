// Test support: little-endian fields and the chunk walk of RIFF bytes, for the tests and the
// support code that read or patch files made by other tools. Fields past the end of the
// bytes throw std::runtime_error; the walk never reads past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

inline uint32_t le_at(std::string_view bytes, size_t at, int size) {
  if (at > bytes.size() || bytes.size() - at < size_t(size))
    throw std::runtime_error("field past the end of the bytes");
  uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k) v = v << 8 | uint8_t(bytes[at + size_t(k)]);
  return v;
}
inline uint16_t le16_at(std::string_view bytes, size_t at) { return uint16_t(le_at(bytes, at, 2)); }
inline uint32_t le32_at(std::string_view bytes, size_t at) { return le_at(bytes, at, 4); }

inline void le_put(std::string& bytes, size_t at, uint32_t value, int size) {
  if (at > bytes.size() || bytes.size() - at < size_t(size))
    throw std::runtime_error("field past the end of the bytes");
  for (int k = 0; k < size; ++k) bytes[at + size_t(k)] = char((value >> (8 * k)) & 0xFF);
}
inline void le16_put(std::string& bytes, size_t at, uint16_t value) { le_put(bytes, at, value, 2); }
inline void le32_put(std::string& bytes, size_t at, uint32_t value) { le_put(bytes, at, value, 4); }

struct riff_chunk {
  size_t at = 0;             // offset of the chunk's id in the bytes walked
  std::string_view id;       // four characters
  uint32_t length = 0;       // as the header declares it
  std::string_view payload;  // the declared payload, cut where the walked range ends

  // Where the next chunk starts: chunks are padded to even lengths.
  size_t next() const { return at + 8 + size_t(length) + (length & 1); }
  bool cut() const { return payload.size() < length; }
  // A "LIST" or "RIFF" of the type; its chunks are payload.substr(4), from at + 12.
  bool is_list(std::string_view type) const {
    return (id == "LIST" || id == "RIFF") && payload.size() >= 4 && payload.substr(0, 4) == type;
  }
};

// Calls visit(chunk) for each chunk of bytes[begin, end) (end is cut to the size) in file
// order, as long as a whole chunk header fits; a chunk that runs past the end is visited
// with its payload cut and is the last.
template <typename Visit>
void riff_walk(std::string_view bytes, size_t begin, size_t end, Visit visit) {
  if (end > bytes.size()) end = bytes.size();
  for (size_t at = begin; at <= end && end - at >= 8;) {
    riff_chunk c;
    c.at = at;
    c.id = bytes.substr(at, 4);
    c.length = le32_at(bytes, at + 4);
    c.payload = bytes.substr(at + 8, std::min(size_t(c.length), end - at - 8));
    visit(c);
    at = c.next();
  }
}
