// The pixel formats DIVE knows: their FOURCCs, which may be a destination, their sizes.
#include "dive/formats.h"

#include "common/screen.h"

dive_format format_of(FOURCC fourcc) {
  switch (fourcc) {
    case FOURCC_SCRN: return format_of(screen_get()->fourcc);
    case FOURCC_R565: return FMT_R565;
    case FOURCC_R555: return FMT_R555;
    case FOURCC_BGR3: return FMT_BGR3;
    case FOURCC_BGR4: return FMT_BGR4;
    case FOURCC_LUT8: return FMT_LUT8;
    case FOURCC_YUY2: return FMT_YUY2;
    default: return FMT_NONE;
  }
}

FOURCC format_fourcc(dive_format f) {
  // Indexed by dive_format, so the order must follow the enum's.
  static constexpr FOURCC fourccs[FMT_COUNT] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3,
                                                FOURCC_BGR4, FOURCC_LUT8, FOURCC_YUY2};
  return f >= 0 && f < FMT_COUNT ? fourccs[f] : 0;
}

// A range test: it holds only while the destination formats stay contiguous in the enum, with YUY2
// outside them.
bool format_is_destination(dive_format f) { return f >= FMT_R565 && f <= FMT_LUT8; }

int32_t format_pixel_bytes(dive_format f) {
  static constexpr int32_t bytes[FMT_COUNT] = {2, 2, 3, 4, 1, 2};
  return f >= 0 && f < FMT_COUNT ? bytes[f] : 0;
}

uint64_t format_min_line(dive_format f, uint64_t width) {
  // Two pixels share 4 bytes, so an odd width is rounded up to a whole pair: width 5 needs 3
  // pairs, 12 bytes, not 10.
  if (f == FMT_YUY2) return (width + 1) / 2 * 4;
  return width * uint64_t(format_pixel_bytes(f));
}
