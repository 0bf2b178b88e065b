/*
 * Builds the table that turns a 5-5-5 colour into a palette index by trying all 256 entries for
 * each cell, and supplies the dither offsets for a row.
 */
#include "palette.h"

void palette_build_inverse(const uint32_t* palette, uint8_t* inverse) {
  int32_t pr[256], pg[256], pb[256];
  for (int i = 0; i < 256; ++i) {
    pr[i] = int32_t(palette[i] >> 16 & 255);
    pg[i] = int32_t(palette[i] >> 8 & 255);
    pb[i] = int32_t(palette[i] & 255);
  }
  for (int cell = 0; cell < INVERSE_MAP_SIZE; ++cell) {
    // Each cell spans 8 levels per channel, and +4 is its middle: cell 31 << 10 is r 252, g 4, b
    // 4.
    int32_t r = (cell >> 10 & 31) * 8 + 4, g = (cell >> 5 & 31) * 8 + 4, b = (cell & 31) * 8 + 4;
    int32_t best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      int32_t dr = pr[i] - r, dg = pg[i] - g, db = pb[i] - b;
      int32_t distance = dr * dr + dg * dg + db * db;
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    inverse[cell] = uint8_t(best);
  }
}

void dither_offsets(int64_t row, bool dither, int32_t out[2]) {
  // Thresholds of the 2 x 2 Bayer matrix {0 2 / 3 1}, centred and scaled to a step of 51.
  static constexpr int32_t offsets[2][2] = {{-19, 6}, {19, -6}};
  // Odd rows, such as row 3, get 19 and -6; the four offsets add up to 0.
  out[0] = dither ? offsets[row & 1][0] : 0;
  out[1] = dither ? offsets[row & 1][1] : 0;
}
