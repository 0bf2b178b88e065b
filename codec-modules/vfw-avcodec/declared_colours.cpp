#include "declared_colours.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr size_t COEFFICIENTS = 4 * sizeof(int);  // a libswscale matrix: four ints

bool same_matrix(const int* a, const int* b) { return std::memcmp(a, b, COEFFICIENTS) == 0; }

}  // namespace

bool use_declared_colours(SwsContext* sws, const AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return true;  // no matrix, no range
  int *inv_table = nullptr, *table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(sws, &inv_table, &src_range, &table, &dst_range, &brightness,
                               &contrast, &saturation) < 0)
    return true;  // libswscale converts this pair without a matrix
  // As ffmpeg's scale filter: the input's matrix for both sides (a YCbCr output keeps the
  // input's matrix), the range the picture declares, else the one the context chose.
  const int* declared = sws_getCoefficients(frame->colorspace);
  int declared_range = src_range;
  if (frame->color_range != AVCOL_RANGE_UNSPECIFIED)
    declared_range = frame->color_range == AVCOL_RANGE_JPEG;
  if (same_matrix(declared, inv_table) && same_matrix(declared, table) &&
      declared_range == src_range)
    return true;
  return sws_setColorspaceDetails(sws, declared, declared_range, declared, dst_range, brightness,
                                  contrast, saturation) >= 0;
}
