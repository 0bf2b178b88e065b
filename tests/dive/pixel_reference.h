// Straightforward per-pixel reference of the colour formats DIVE converts between, written
// from the formulas the DIVE header documents, for checking the blitter's row loops.
#pragma once

#include <cstdint>
#include <vector>

#include "os2/dive.h"

struct ref_rgb {
  int r, g, b;
  bool operator==(const ref_rgb&) const = default;
};

inline int ref_pixel_bytes(FOURCC f) {
  switch (f) {
    case FOURCC_BGR3: return 3;
    case FOURCC_BGR4: return 4;
    case FOURCC_LUT8: return 1;
    default: return 2;  // R565, R555, YUY2 (per pixel)
  }
}

inline int ref_clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int ref_widen5(int v) { return v * 8 + v / 4; }   // 5 bits -> 8 by replication
inline int ref_widen6(int v) { return v * 4 + v / 16; }  // 6 bits -> 8

// Pixel x of a row in format f; palette (0x00RRGGBB) for LUT8.
inline ref_rgb ref_read(FOURCC f, const uint8_t* row, int x, const uint32_t* palette) {
  switch (f) {
    case FOURCC_R565: {
      int v = row[2 * x] + 256 * row[2 * x + 1];
      return {ref_widen5(v / 2048), ref_widen6(v / 32 % 64), ref_widen5(v % 32)};
    }
    case FOURCC_R555: {
      int v = row[2 * x] + 256 * row[2 * x + 1];
      return {ref_widen5(v / 1024 % 32), ref_widen5(v / 32 % 32), ref_widen5(v % 32)};
    }
    case FOURCC_BGR3: return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case FOURCC_BGR4: return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    case FOURCC_LUT8: {
      uint32_t v = palette[row[x]];
      return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    }
    case FOURCC_YUY2: {
      int pair = x / 2 * 4;
      int c = row[2 * x] - 16, d = row[pair + 1] - 128, e = row[pair + 3] - 128;
      return {ref_clamp((298 * c + 409 * e + 128) >> 8),
              ref_clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
              ref_clamp((298 * c + 516 * d + 128) >> 8)};
    }
  }
  return {-1, -1, -1};
}

// Nearest palette entry to a colour (squared distance, lowest index on ties).
inline int ref_nearest(const uint32_t* palette, int r, int g, int b) {
  int best = 0, best_d = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    int dr = int(palette[i] >> 16 & 255) - r, dg = int(palette[i] >> 8 & 255) - g,
        db = int(palette[i] & 255) - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// The LUT8 index for a colour at destination pixel (x, y) (y counted from the top).
inline int ref_lut8(const uint32_t* palette, ref_rgb c, int x, int y, bool dither) {
  static const int offsets[2][2] = {{-19, 6}, {19, -6}};
  int o = dither ? offsets[y % 2][x % 2] : 0;
  auto centre = [o](int v) { return (ref_clamp(v + o) / 8) * 8 + 4; };
  return ref_nearest(palette, centre(c.r), centre(c.g), centre(c.b));
}

// The bytes of one pixel in destination format f.
inline std::vector<uint8_t> ref_write(FOURCC f, ref_rgb c, int x, int y, const uint32_t* palette,
                                      bool dither) {
  switch (f) {
    case FOURCC_R565: {
      int v = (c.r / 8) * 2048 + (c.g / 4) * 32 + c.b / 8;
      return {uint8_t(v & 255), uint8_t(v >> 8)};
    }
    case FOURCC_R555: {
      int v = (c.r / 8) * 1024 + (c.g / 8) * 32 + c.b / 8;
      return {uint8_t(v & 255), uint8_t(v >> 8)};
    }
    case FOURCC_BGR3: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
    case FOURCC_BGR4: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 0};
    case FOURCC_LUT8: return {uint8_t(ref_lut8(palette, c, x, y, dither))};
  }
  return {};
}

// Deterministic bytes for test images.
inline std::vector<uint8_t> ref_pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = uint8_t(seed >> 24);
  }
  return v;
}
