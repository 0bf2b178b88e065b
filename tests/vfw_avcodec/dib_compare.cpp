/*
 * Compares pixel bytes only, in top-down order, counting all mismatches but describing just the
 * first, so the position reported is in the topmost differing row.
 */
#include "dib_compare.h"

#include <cstddef>

std::string dib_difference(const uint8_t* dib, int stride, const std::string& reference, int width,
                           int height, int bytes_per_pixel) {
  size_t row_bytes = size_t(width) * bytes_per_pixel;
  size_t differing = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    // Row 0 of a 241-row picture is the DIB's row 240; padding past row_bytes is never compared.
    const uint8_t* got = dib + size_t(height - 1 - y) * stride;
    const char* want = reference.data() + y * row_bytes;
    for (size_t x = 0; x < row_bytes; ++x) {
      if (got[x] == uint8_t(want[x])) continue;
      if (differing++ == 0)
        first = "row " + std::to_string(y) + " byte " + std::to_string(x) + ": " +
                std::to_string(got[x]) + " instead of " + std::to_string(uint8_t(want[x]));
    }
  }
  return differing ? first + " (" + std::to_string(differing) + " bytes differ)" : "";
}
