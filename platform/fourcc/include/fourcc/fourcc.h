// Four-character codes, as both DIVE's colour formats and the Video for Windows bitmap header
// use them: the first character in the lowest byte (file order). The codes both interfaces
// name live here, so that a file seeing both headers sees one definition.
#pragma once

#include <cstdint>

typedef uint32_t FOURCC;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// Packed YUV 4:2:2, 16 bits per pixel: Y0 U Y1 V per pixel pair (0x32595559).
constexpr FOURCC FOURCC_YUY2 = mmioFOURCC('Y', 'U', 'Y', '2');
