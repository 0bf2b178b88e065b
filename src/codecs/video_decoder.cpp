#include "codecs/video_decoder.h"

#include <cstdint>
#include <limits>
#include <new>

#include "app/log.h"
#include "app/player_state.h"
#include "codecs/driver.h"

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

// The frame buffer holds every row the codec writes and the display reads, each padded to
// 4 bytes. Returns false for sizes that describe no picture or do not fit 31 bits.
static bool output_image_size(const BITMAPINFOHEADER& out, int32_t* size) {
  if (out.biWidth <= 0 || out.biHeight <= 0 || out.biBitCount <= 0) return false;
  int64_t bytes = video_decoder_row_bytes(out.biWidth, out.biBitCount) * out.biHeight;
  if (bytes > std::numeric_limits<int32_t>::max()) return false;
  *size = int32_t(bytes);
  return true;
}

int32_t video_decoder_start(uint32_t out_fourcc) {
  BITMAPINFOHEADER& out = player.output_format;
  out = BITMAPINFOHEADER{};
  out.biSize = sizeof(BITMAPINFOHEADER);
  player.driver_dll = player.video_codec_dll;

  if (driver_open(ICTYPE_VIDEO, player.video_format.biCompression, ICMODE_FASTDECOMPRESS)) return 1;

  // The player keeps only the 40-byte header of the stream format, so the codec is given a
  // copy whose biSize says so: a codec that reads codec data after the header (as BEGIN
  // does) must find none rather than read past the record.
  BITMAPINFOHEADER codec_input = player.video_format;
  if (codec_input.biSize > sizeof(BITMAPINFOHEADER)) codec_input.biSize = sizeof(BITMAPINFOHEADER);
  const LPARAM in_arg = reinterpret_cast<LPARAM>(&codec_input);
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

  player.frame_buffer = new (std::nothrow) uint8_t[size_t(size)];
  if (!player.frame_buffer) {
    log_printf("Cannot allocate %d bytes for the frame buffer\n", size);
    return 1;
  }
  log_printf("biSizeImage=%d\n", int32_t(player.video_format.biSizeImage));

  // With codec_hack the codec was queried and started with its own compression code;
  // only the frame requests carry the YUY2 label.
  if (yuy2 && player.codec_hack) out.biCompression = OUT_YUY2;
  log_printf("VIDEO CODEC Init OK!!! ;-)\n");
  return 0;
}
