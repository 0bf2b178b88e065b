// DIVE: every conversion from each source format into each destination format, 1:1 and
// turned upside down as the player's first blit is, with the row kernels of each processor
// level this machine has (generic, SSE4.1, AVX2), and each row kernel alone on one thread
// (BM_Row: one row of 1920 pixels, the figure the kernels' speed-ups are measured by); the stretch
// (a picture of half the size scaled up, as a client window twice the video's size shows it); and
// the two blits of one frame as the player draws it (wrap the frame, allocate the screen-format
// image, convert, blit to the screen, free). Sizes 640 x 480, 1280 x 720 and 1920 x 1080; the
// screen is 16 bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dive/formats.h"
#include "dive/kernel_cpu.h"
#include "os2/dive.h"

namespace {

const FOURCC SOURCES[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3,
                          FOURCC_BGR4, FOURCC_LUT8, FOURCC_YUY2};
const FOURCC DESTINATIONS[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3, FOURCC_BGR4, FOURCC_LUT8};
const int SIZES[][2] = {{640, 480}, {1280, 720}, {1920, 1080}};

std::string name_of(FOURCC f) { return std::string(reinterpret_cast<const char*>(&f), 4); }

ULONG line_bytes(FOURCC f, ULONG width) {
  ULONG bytes = f == FOURCC_YUY2   ? (width + 1) / 2 * 4
                : f == FOURCC_BGR3 ? width * 3
                : f == FOURCC_BGR4 ? width * 4
                : f == FOURCC_LUT8 ? width
                                   : width * 2;
  return (bytes + 3) / 4 * 4;
}

// An image in memory of its own, filled with a pattern so that no conversion sees only zeros.
struct image {
  FOURCC fourcc;
  ULONG width, height, line;
  std::vector<uint8_t> bytes;
  image(FOURCC f, ULONG w, ULONG h) : fourcc(f), width(w), height(h), line(line_bytes(f, w)) {
    bytes.resize(size_t(line) * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + i / 4099);
  }
};

struct dive_session {
  HDIVE dive = 0;
  bool ok = DiveOpen(&dive, FALSE, nullptr) == DIVE_SUCCESS;
  ~dive_session() {
    if (ok) DiveClose(dive);
  }
  ULONG wrap(image& im) {
    ULONG n = 0;
    if (DiveAllocImageBuffer(dive, &n, im.fourcc, im.width, im.height, im.line, im.bytes.data()))
      return 0;
    return n;
  }
};

SETUP_BLITTER setup_for(FOURCC src, FOURCC dst, ULONG sw, ULONG sh, ULONG dw, ULONG dh, RECTL* rect,
                        ULONG invert) {
  SETUP_BLITTER s{};
  s.ulStructLen = sizeof s;
  s.fInvert = invert;
  s.fccSrcColorFormat = src;
  s.ulSrcWidth = sw;
  s.ulSrcHeight = sh;
  s.ulDitherType = 1;
  s.fccDstColorFormat = dst;
  s.ulDstWidth = dw;
  s.ulDstHeight = dh;
  *rect = {0, 0, LONG(dw), LONG(dh)};
  s.ulNumDstRects = 1;
  s.pVisDstRects = rect;
  return s;
}

// Blits a src_w x src_h source into a dst_w x dst_h destination image, again and again, with
// the kernels of the features in mask.
void run_blit(benchmark::State& state, FOURCC src_f, FOURCC dst_f, ULONG sw, ULONG sh, ULONG dw,
              ULONG dh, unsigned mask = KERNEL_CPU_ALL) {
  dive_session session;
  image src(src_f, sw, sh), dst(dst_f, dw, dh);
  ULONG s = session.wrap(src), d = session.wrap(dst);
  RECTL rect;
  SETUP_BLITTER setup = setup_for(src_f, dst_f, sw, sh, dw, dh, &rect, 1);
  if (!session.ok || !s || !d || DiveSetupBlitter(session.dive, &setup)) {
    state.SkipWithError("DIVE set-up failed");
    return;
  }
  kernel_cpu_set_mask(mask);
  for (auto _ : state) {
    if (DiveBlitImage(session.dive, s, d)) {
      state.SkipWithError("blit failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  kernel_cpu_set_mask(KERNEL_CPU_ALL);
  state.SetItemsProcessed(int64_t(state.iterations()) * dw * dh);  // pixels written
}

// The player's frame: the decoded frame (bottom row first) into a screen-format image,
// then that image into the client window on the screen, with the buffers of one frame.
void run_frame(benchmark::State& state, FOURCC src_f, ULONG w, ULONG h) {
  dive_session session;
  image frame(src_f, w, h);
  RECTL image_rect, client;
  SETUP_BLITTER setup{};
  for (auto _ : state) {
    setup = setup_for(src_f, FOURCC_SCRN, w, h, w, h, &image_rect, 1);
    DiveSetupBlitter(session.dive, &setup);
    ULONG f = session.wrap(frame), screen_image = 0;
    DiveAllocImageBuffer(session.dive, &screen_image, FOURCC_SCRN, w, h, 0, nullptr);
    BYTE* address = nullptr;
    ULONG line = 0, lines = 0;
    DiveBeginImageBufferAccess(session.dive, screen_image, &address, &line, &lines);
    ULONG rc = DiveBlitImage(session.dive, f, screen_image);
    DiveEndImageBufferAccess(session.dive, screen_image);
    setup.fInvert = 0;
    setup.fccSrcColorFormat = FOURCC_SCRN;
    client = {0, 0, LONG(w), LONG(h)};
    setup.pVisDstRects = &client;
    DiveSetupBlitter(session.dive, &setup);
    rc |= DiveBlitImage(session.dive, screen_image, DIVE_BUFFER_SCREEN);
    DiveFreeImageBuffer(session.dive, f);
    DiveFreeImageBuffer(session.dive, screen_image);
    if (rc) {
      state.SkipWithError("blit failed");
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// One row kernel on one thread, straight (no stretch), over a row of 1920 pixels.
void run_row(benchmark::State& state, FOURCC src_f, FOURCC dst_f, unsigned mask) {
  constexpr int32_t WIDTH = 1920;
  kernel_cpu_set_mask(mask);
  row_kernel kernel = kernel_for(format_of(src_f), format_of(dst_f), false);
  kernel_cpu_set_mask(KERNEL_CPU_ALL);
  if (!kernel) {
    state.SkipWithError("no kernel");
    return;
  }
  image src(src_f, WIDTH, 1), dst(dst_f, WIDTH, 1);
  static uint32_t palette[256];
  static uint8_t inverse[32768];
  kernel_ctx ctx{palette, inverse, {0, 0}};
  const row_args args{src.bytes.data(), dst.bytes.data(), nullptr, 0, WIDTH, 0, &ctx};
  for (auto _ : state) {
    kernel(args);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * WIDTH);
}

std::string size_name(const int* size) {
  return std::to_string(size[0]) + "x" + std::to_string(size[1]);
}

// Registered at start, one benchmark per pair, size and processor level the machine has:
// BM_Convert/BGR3-R565/640x480/avx2.
const bool registered = [] {
  for (FOURCC s : SOURCES)
    for (FOURCC d : DESTINATIONS)
      for (const kernel_cpu_level& l : KERNEL_CPU_LEVELS)
        if (s != d && kernel_cpu_has(l))
          benchmark::RegisterBenchmark(
              ("BM_Row/" + name_of(s) + "-" + name_of(d) + "/" + l.name).c_str(),
              [=](benchmark::State& st) { run_row(st, s, d, l.mask); })
              ->Unit(benchmark::kNanosecond);
  for (const int* size : SIZES) {
    ULONG w = ULONG(size[0]), h = ULONG(size[1]);
    for (FOURCC s : SOURCES)
      for (FOURCC d : DESTINATIONS)
        for (const kernel_cpu_level& l : KERNEL_CPU_LEVELS)
          if (kernel_cpu_has(l))
            benchmark::RegisterBenchmark(
                ("BM_Convert/" + name_of(s) + "-" + name_of(d) + "/" + size_name(size) + "/" +
                 l.name)
                    .c_str(),
                [=](benchmark::State& st) { run_blit(st, s, d, w, h, w, h, l.mask); })
                ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        ("BM_Stretch/R565/" + size_name(size)).c_str(),
        [=](benchmark::State& st) { run_blit(st, FOURCC_R565, FOURCC_R565, w / 2, h / 2, w, h); })
        ->Unit(benchmark::kMicrosecond);
    for (FOURCC s : {FOURCC_R565, FOURCC_BGR3})
      benchmark::RegisterBenchmark(("BM_Frame/" + name_of(s) + "/" + size_name(size)).c_str(),
                                   [=](benchmark::State& st) { run_frame(st, s, w, h); })
          ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
