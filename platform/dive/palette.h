// The LUT8 side of DIVE: the inverse colour map of a palette and the 2 x 2 ordered dither.
// Internal to the DIVE library.
#pragma once

#include <cstdint>

constexpr int INVERSE_MAP_SIZE = 32768;  // one entry per 5-5-5 colour cell

// inverse[(r>>3)<<10 | (g>>3)<<5 | b>>3] = the palette entry nearest to the cell's centre
// (squared distance; the lowest index on ties). palette: 256 x 0x00RRGGBB.
void palette_build_inverse(const uint32_t* palette, uint8_t* inverse);

// Offsets added to each channel on destination row `row` for even and odd columns.
void dither_offsets(int64_t row, bool dither, int32_t out[2]);
