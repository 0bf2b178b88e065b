#include "codecs/video_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "base/log.h"
#include "base/player_state.h"
#include "codecs/driver.h"
#include "win32/module_guard.h"

int64_t video_decoder_row_bytes(int32_t width, int32_t bit_count) {
  return (int64_t(width) * bit_count + 31) / 32 * 4;
}

static void log_input_format() {
  const BITMAPINFOHEADER& in = player.video_format;
  log_printf("Starting decompression, format:\n");
  log_printf("  biSize %d\n", int32_t(in.biSize));
  log_printf("  biWidth %d\n", in.biWidth);
  log_printf("  biHeight %d\n", in.biHeight);
  log_printf("  biPlanes %d\n", in.biPlanes);
  log_printf("  biBitCount %d\n", in.biBitCount);
  log_printf("  biCompression %d='%.4s'\n", int32_t(in.biCompression),
             fourcc_text(in.biCompression));
  log_printf("  biSizeImage %d\n", int32_t(in.biSizeImage));
}

// The codec reads its input format as a whole BITMAPINFO: biSize bytes at the pointer,
// then any palette. It is given video_format followed by the bytes the file had behind the
// header, in one block; a biSize larger than that block (a header that claims more than
// its chunk held) is lowered in this copy to the block's size, so that no codec reads past
// it. video_format keeps the file's values for the log and the display.
bool video_decoder_prepare_input() {
  const int32_t extra = player.video_format_extra ? player.video_format_extra_size : 0;
  const size_t size = sizeof(BITMAPINFOHEADER) + size_t(extra);
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (!block) {
    log_printf("Cannot allocate %d bytes for the codec's input format\n", int32_t(size));
    return false;
  }
  std::memcpy(block, &player.video_format, sizeof(BITMAPINFOHEADER));
  if (extra > 0)
    std::memcpy(block + sizeof(BITMAPINFOHEADER), player.video_format_extra, size_t(extra));
  delete[] reinterpret_cast<uint8_t*>(player.codec_input_format);
  player.codec_input_format = reinterpret_cast<BITMAPINFOHEADER*>(block);
  if (player.codec_input_format->biSize > size) player.codec_input_format->biSize = DWORD(size);
  return true;
}

BITMAPINFOHEADER* video_decoder_input_format() {
  player.codec_input_format->biSizeImage = player.video_format.biSizeImage;
  return player.codec_input_format;
}

// The picture the codec writes: every row padded to 4 bytes. Returns false for sizes that
// describe no picture or do not fit 31 bits.
static bool output_image_size(const BITMAPINFOHEADER& out, int32_t* size) {
  if (out.biWidth <= 0 || out.biHeight <= 0 || out.biBitCount <= 0) return false;
  int64_t bytes = video_decoder_row_bytes(out.biWidth, out.biBitCount) * out.biHeight;
  if (bytes > std::numeric_limits<int32_t>::max()) return false;
  *size = int32_t(bytes);
  return true;
}

// The display reads the frame buffer with the stream's width and height at the output
// depth, whatever size the codec proposed. A codec may propose another size (a foreign
// module that decodes smaller, or pads): the buffer then holds the larger of the two
// pictures, so that neither the codec's rows nor the display's fall outside it.
static int64_t display_image_bytes(const BITMAPINFOHEADER& out) {
  const BITMAPINFOHEADER& v = player.video_format;
  const int32_t height = video_picture_height(v);
  if (v.biWidth <= 0 || height <= 0) return 0;  // the display draws no such picture
  return video_decoder_row_bytes(v.biWidth, out.biBitCount) * height;
}

int32_t video_decoder_start(uint32_t out_fourcc) {
  BITMAPINFOHEADER& out = player.output_format;
  out = BITMAPINFOHEADER{};
  out.biSize = sizeof(BITMAPINFOHEADER);
  player.driver_dll = player.video_codec_dll;

  if (driver_open(ICTYPE_VIDEO, player.video_format.biCompression, ICMODE_FASTDECOMPRESS)) return 1;
  if (!video_decoder_prepare_input()) return 1;

  const LPARAM in_arg = reinterpret_cast<LPARAM>(player.codec_input_format);
  const LPARAM out_arg = reinterpret_cast<LPARAM>(&player.output_format);
  int32_t result = driver_send(ICM_DECOMPRESS_GET_FORMAT, in_arg, out_arg);
  if (result != 0) {
    log_printf("ICDecompressGetFormat failed: Error %d\n", result);
    return 1;
  }
  log_printf("ICDecompressGetFormat OK\n");

  out.biBitCount = out_fourcc == OUT_YUY2 ? 16 : int16_t(out_fourcc & 0xFF);
  int32_t size = 0;
  if (!output_image_size(out, &size)) {
    log_printf("Codec proposed an unusable output format: %dx%d, %d bits per pixel\n", out.biWidth,
               out.biHeight, out.biBitCount);
    return 1;
  }
  out.biSizeImage = DWORD(size);
  const int64_t buffer_size = std::max<int64_t>(size, display_image_bytes(out));
  if (buffer_size > std::numeric_limits<int32_t>::max()) {
    log_printf("The stream's %dx%d picture at %d bits per pixel is too large to show\n",
               player.video_format.biWidth, video_picture_height(player.video_format),
               out.biBitCount);
    return 1;
  }
  const bool yuy2 = out_fourcc == OUT_YUY2;
  if (yuy2 && !player.codec_hack) out.biCompression = OUT_YUY2;

  log_input_format();

  result = driver_send(ICM_DECOMPRESS_QUERY, in_arg, out_arg);
  if (result != 0) {
    log_printf("ICDecompressQuery failed: Error %d\n", result);
    return 1;
  }
  log_printf("ICDecompressQuery OK\n");

  result = driver_send(ICM_DECOMPRESS_BEGIN, in_arg, out_arg);
  if (result != 0) {
    log_printf("ICDecompressBegin failed: Error %d\n", result);
    return 1;
  }

  // Zero-filled: rows the codec never writes show black, not whatever the heap held. A
  // guard page right behind it stops a codec that writes past the picture.
  player.frame_buffer = static_cast<uint8_t*>(module_guard_buffer(size_t(buffer_size)));
  if (!player.frame_buffer) {
    log_printf("Cannot allocate %d bytes for the frame buffer\n", int32_t(buffer_size));
    return 1;
  }
  log_printf("biSizeImage=%d\n", int32_t(player.video_format.biSizeImage));

  // With codec_hack the codec was queried and started with its own compression code;
  // only the frame requests carry the YUY2 label.
  if (yuy2 && player.codec_hack) out.biCompression = OUT_YUY2;
  log_printf("VIDEO CODEC Init OK!!! ;-)\n");
  return 0;
}
