// Fuzz target for the codec module: a plausible compressed-video format and a run of packets
// (codec_input.h) through the module's real DriverProc, in the order the player sends its
// messages: DRV_LOAD and DRV_ENABLE once, then per input DRV_OPEN for the FOURCC,
// ICM_DECOMPRESS_GET_FORMAT, _QUERY and _BEGIN with the chosen output, one ICM_DECOMPRESS
// per packet, one end-of-stream ICM_DECOMPRESS per ICERR_DONTDRAW answer, and
// ICM_DECOMPRESS_END and DRV_CLOSE so that instances do not pile up.
//
// Every packet and the output frame live in heap blocks of exactly their size, so a read
// past a packet or a write past the output rows is an address-sanitizer report. The module
// is the one codecs/vfw-avcodec built in this configuration (MORAVEL_CODEC_MODULE).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec_input.h"
#include "win32/vfw.h"

namespace {

using namespace codec_input;

DRIVERPROC driver_proc = nullptr;

LRESULT send(DWORD_PTR id, UINT message, const void* p1, const void* p2) {
  return driver_proc(id, 1, message, reinterpret_cast<LPARAM>(p1), reinterpret_cast<LPARAM>(p2));
}

// A codec answer the interface knows: success, "do not draw", or one of the error codes.
void check_answer(LRESULT rc) {
  if (rc != ICERR_OK && rc != ICERR_DONTDRAW &&
      !(rc <= ICERR_UNSUPPORTED && rc >= ICERR_BADHANDLE) && rc != ICERR_ERROR) {
    std::fprintf(stderr, "codec answered %ld, not an ICERR code\n", long(rc));
    std::abort();
  }
}

void choose_output(BITMAPINFOHEADER* out, uint8_t options) {
  static const int16_t depths[] = {24, 16, 32, 16};
  uint8_t kind = options & 3;
  out->biBitCount = depths[kind];
  out->biCompression = kind == OUT_YUY2 ? FOURCC_YUY2 : BI_RGB;
  int64_t stride = (int64_t(out->biWidth) * out->biBitCount + 31) / 32 * 4;
  out->biSizeImage = options & ZERO_SIZE_IMAGE ? 0 : uint32_t(stride * out->biHeight);
}

void decode(DWORD_PTR id, const codec_case& c) {
  BITMAPINFOHEADER in{};
  in.biSize = sizeof in;
  in.biWidth = c.width;
  in.biHeight = c.height;
  in.biPlanes = 1;
  in.biBitCount = c.bit_count;
  in.biCompression = c.fourcc;

  struct {
    BITMAPINFOHEADER header;
    uint8_t room[40];
  } out{};
  LRESULT rc = send(id, ICM_DECOMPRESS_GET_FORMAT, &in, &out);
  check_answer(rc);
  if (rc != ICERR_OK) return;
  if (out.header.biWidth != c.width || out.header.biHeight != c.height) {
    std::fprintf(stderr, "proposed %dx%d for a %dx%d input\n", out.header.biWidth,
                 out.header.biHeight, c.width, c.height);
    std::abort();
  }
  choose_output(&out.header, c.options);
  check_answer(rc = send(id, ICM_DECOMPRESS_QUERY, &in, &out));
  if (rc != ICERR_OK) return;
  check_answer(rc = send(id, ICM_DECOMPRESS_BEGIN, &in, &out));
  if (rc != ICERR_OK) return;

  int64_t stride = (int64_t(c.width) * out.header.biBitCount + 31) / 32 * 4;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size_t(stride * c.height)]);
  DWORD flags = c.options & KEY_FRAMES ? 0 : ICDECOMPRESS_NOTKEYFRAME;
  size_t halfway = c.options & RESTART_HALFWAY ? c.packets.size() / 2 : SIZE_MAX;
  size_t owed = 0;  // pictures held back, asked for once the packets are used up
  for (size_t i = 0; i < c.packets.size(); ++i) {
    if (i == halfway) {
      check_answer(send(id, ICM_DECOMPRESS_END, nullptr, nullptr));
      check_answer(rc = send(id, ICM_DECOMPRESS_BEGIN, &in, &out));
      if (rc != ICERR_OK) return;
      owed = 0;
    }
    const std::string& p = c.packets[i];
    std::unique_ptr<uint8_t[]> data(new uint8_t[p.size() ? p.size() : 1]);
    std::memcpy(data.get(), p.data(), p.size());
    in.biSizeImage = uint32_t(p.size());
    ICDECOMPRESS request{flags, &in, data.get(), &out.header, frame.get(), 0};
    rc = driver_proc(id, 1, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request),
                     LPARAM(sizeof request));
    check_answer(rc);
    if (rc == ICERR_DONTDRAW) ++owed;
  }
  in.biSizeImage = 0;
  for (; owed > 0; --owed) {
    ICDECOMPRESS end_of_stream{flags, &in, nullptr, &out.header, frame.get(), 0};
    check_answer(driver_proc(id, 1, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&end_of_stream),
                             LPARAM(sizeof end_of_stream)));
  }
  check_answer(send(id, ICM_DECOMPRESS_END, nullptr, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loaded before the first input, so that its coverage counters are known from the start.
  void* module = dlopen(MORAVEL_CODEC_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module) driver_proc = reinterpret_cast<DRIVERPROC>(dlsym(module, "DriverProc"));
  if (!driver_proc) {
    std::fprintf(stderr, "cannot load the codec module %s: %s\n", MORAVEL_CODEC_MODULE, dlerror());
    std::exit(1);
  }
  driver_proc(0, 0, DRV_LOAD, 0, 0);
  driver_proc(0, 0, DRV_ENABLE, 0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  codec_case c;
  if (!parse(data, size, &c)) return 0;
  uint8_t zeros[44] = {};
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = ICTYPE_VIDEO;
  open.fccHandler = c.fourcc;
  open.dwFlags = ICMODE_FASTDECOMPRESS;
  LRESULT id =
      driver_proc(1, 0, DRV_OPEN, reinterpret_cast<LPARAM>(zeros), reinterpret_cast<LPARAM>(&open));
  if (id == 0) return 0;  // a FOURCC this build of libavcodec cannot decode
  decode(DWORD_PTR(id), c);
  driver_proc(DWORD_PTR(id), 0, DRV_CLOSE, 0, 0);
  return 0;
}
