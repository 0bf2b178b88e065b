/*
 * Checks input and output headers and derives row stride and buffer size from them, keeping no
 * state between calls. dib_output_layout runs dib_input_ok first, because its own size arithmetic
 * relies on the bound proved there.
 */
#include "dib_layout.h"

#include <cstdint>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr int DEFAULT_BIT_COUNT = 24;

// The pixel format behind a depth and label, AV_PIX_FMT_NONE for formats we do not write.
AVPixelFormat dib_pixel_format(int bit_count, DWORD compression) {
  if (compression == FOURCC_YUY2) return bit_count == 16 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_NONE;
  if (compression != BI_RGB) return AV_PIX_FMT_NONE;
  switch (bit_count) {
    case 16: return AV_PIX_FMT_RGB565LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

}  // namespace

bool dib_top_down(const BITMAPINFOHEADER& in) {
  // INT32_MIN is left out because its negation does not fit in int32_t; it stays negative and
  // dib_input_ok then refuses it.
  return in.biHeight < 0 && in.biHeight != INT32_MIN &&
         (in.biCompression == BI_RGB || in.biCompression == BI_BITFIELDS);
}

int32_t dib_picture_height(const BITMAPINFOHEADER& in) {
  return dib_top_down(in) ? -in.biHeight : in.biHeight;
}

// Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) /
// 32 gives 4 words, so 16 bytes.
int64_t dib_stride(int64_t width, int bit_count) { return (width * bit_count + 31) / 32 * 4; }

bool dib_input_ok(const BITMAPINFOHEADER& in) {
  const int32_t height = dib_picture_height(in);
  if (in.biSize < sizeof(BITMAPINFOHEADER) || in.biWidth <= 0 || height <= 0) return false;
  if (av_image_check_size(unsigned(in.biWidth), unsigned(height), 0, nullptr) < 0) return false;
  // 32 bits is the deepest output format, so this bound covers the shallower ones too.
  return dib_stride(in.biWidth, 32) * height <= INT32_MAX;
}

LRESULT dib_output_layout(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out,
                          dib_layout* layout) {
  if (!dib_input_ok(in) || out.biSize < sizeof(BITMAPINFOHEADER)) return ICERR_BADFORMAT;
  // The picture height is positive once dib_input_ok has passed, so an output with a negative
  // biHeight is refused here.
  if (out.biWidth != in.biWidth || out.biHeight != dib_picture_height(in)) return ICERR_BADFORMAT;
  AVPixelFormat pix_fmt = dib_pixel_format(out.biBitCount, out.biCompression);
  if (pix_fmt == AV_PIX_FMT_NONE) return ICERR_BADFORMAT;
  int64_t stride = dib_stride(out.biWidth, out.biBitCount);
  int64_t size = stride * out.biHeight;  // fits: dib_input_ok bounds it at 32 bits a pixel
  if (out.biSizeImage != 0 && out.biSizeImage < size) return ICERR_BADSIZE;
  *layout = {pix_fmt, out.biWidth, out.biHeight, int32_t(stride), uint32_t(size), out.biBitCount};
  return ICERR_OK;
}

BITMAPINFOHEADER dib_default_output(const BITMAPINFOHEADER& in) {
  BITMAPINFOHEADER out{};
  out.biSize = sizeof(BITMAPINFOHEADER);
  out.biWidth = in.biWidth;
  out.biHeight = dib_picture_height(in);
  out.biPlanes = 1;
  out.biBitCount = DEFAULT_BIT_COUNT;
  out.biCompression = BI_RGB;
  out.biSizeImage = uint32_t(dib_stride(in.biWidth, DEFAULT_BIT_COUNT) * out.biHeight);
  return out;
}
