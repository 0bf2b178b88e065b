// The row kernels: one loop per pair of pixel formats, built from a reader and a writer per
// format, plus hand-written SSE4.1 and AVX2 kernels for the conversion every 24-bit frame
// takes on a 16-bit screen. Generic, SSE4.1 and AVX2 builds of the loops all live in the
// binary; kernel_for picks one when a blit looks its kernel up, from the features this
// processor has within the mask tests and benchmarks set (dive/kernel_cpu.h). The choice is
// made at lookup time, not by an ifunc resolver: see convert_row_avx2.
#include "dive/formats.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dive/kernel_cpu.h"

namespace {

std::atomic<unsigned> kernel_cpu_mask{KERNEL_CPU_ALL};

#if defined(__x86_64__)
bool use_avx2() {
  const unsigned both = KERNEL_CPU_SSE41 | KERNEL_CPU_AVX2;
  return (kernel_cpu_features() & both) == both;
}
bool use_sse41() { return (kernel_cpu_features() & KERNEL_CPU_SSE41) != 0; }
#endif

struct rgb {
  int32_t r, g, b;
};

inline uint32_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint32_t v) {
  uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline int32_t expand5(uint32_t v) { return int32_t(v << 3 | v >> 2); }
inline int32_t expand6(uint32_t v) { return int32_t(v << 2 | v >> 4); }
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Pixel readers and writers, one per format. read(row, x) gives pixel x of a row;
// write(dst, i, colour, ctx, x) stores the i-th pixel of a piece whose absolute column is x.
struct px_r565 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx&) {
    uint32_t v = load16(row + 2 * x);
    return {expand5(v >> 11), expand6((v >> 5) & 63), expand5(v & 31)};
  }
  static void write(uint8_t* dst, int32_t i, rgb c, const kernel_ctx&, int32_t) {
    store16(dst + 2 * i, uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3));
  }
};

struct px_r555 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx&) {
    uint32_t v = load16(row + 2 * x);
    return {expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31)};
  }
  static void write(uint8_t* dst, int32_t i, rgb c, const kernel_ctx&, int32_t) {
    store16(dst + 2 * i, uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3));
  }
};

struct px_bgr3 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx&) {
    const uint8_t* p = row + 3 * x;
    return {p[2], p[1], p[0]};
  }
  static void write(uint8_t* dst, int32_t i, rgb c, const kernel_ctx&, int32_t) {
    uint8_t* p = dst + 3 * i;
    p[0] = uint8_t(c.b);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.r);
  }
};

struct px_bgr4 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx&) {
    const uint8_t* p = row + 4 * x;
    return {p[2], p[1], p[0]};
  }
  static void write(uint8_t* dst, int32_t i, rgb c, const kernel_ctx&, int32_t) {
    uint8_t* p = dst + 4 * i;
    p[0] = uint8_t(c.b);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.r);
    p[3] = 0;
  }
};

struct px_lut8 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx& ctx) {
    uint32_t v = ctx.palette[row[x]];
    return {int32_t(v >> 16 & 255), int32_t(v >> 8 & 255), int32_t(v & 255)};
  }
  static void write(uint8_t* dst, int32_t i, rgb c, const kernel_ctx& ctx, int32_t x) {
    int32_t d = ctx.dither[x & 1];
    int32_t r = clamp255(c.r + d), g = clamp255(c.g + d), b = clamp255(c.b + d);
    dst[i] = ctx.inverse[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
  }
};

struct px_yuy2 {
  static rgb read(const uint8_t* row, int32_t x, const kernel_ctx&) {
    const uint8_t* pair = row + 4 * (x >> 1);
    int32_t c = int32_t(row[2 * x]) - 16, d = int32_t(pair[1]) - 128, e = int32_t(pair[3]) - 128;
    return {clamp255((298 * c + 409 * e + 128) >> 8),
            clamp255((298 * c - 100 * d - 208 * e + 128) >> 8),
            clamp255((298 * c + 516 * d + 128) >> 8)};
  }
};

// The arguments are copied into restrict-qualified locals: byte stores may alias anything,
// and without this the compiler reloads every pointer after each store and cannot vectorise.
template <class S, class D, bool Mapped>
inline __attribute__((always_inline)) void convert_row_loop(const row_args& a) {
  const uint8_t* __restrict src = a.src;
  uint8_t* __restrict dst = a.dst;
  const int32_t* __restrict cols = a.cols;
  const int32_t first = a.first, count = a.count, dst_x = a.dst_x;
  const kernel_ctx ctx = *a.ctx;
  for (int32_t i = 0; i < count; ++i) {
    int32_t sx = Mapped ? cols[i] : first + i;
    D::write(dst, i, S::read(src, sx, ctx), ctx, dst_x + i);
  }
}

template <class S, class D, bool Mapped>
void convert_row(const row_args& a) {
  convert_row_loop<S, D, Mapped>(a);
}

#if defined(__x86_64__)
// The row loops are also built for AVX2, chosen when the kernel is looked up where the
// processor has it: the baseline instruction set has no byte shuffles, so 3-byte pixels stay
// scalar there. With AVX2 a row to or from 3-byte pixels runs 3.7 to 4.7 times faster
// (BGR3 to R555, R565 to BGR3, BGR4 to BGR3: BM_Row in bench/dive_bench.cpp), 16-bit to
// 16-bit twice as fast, BGR3 to BGR4 and the LUT8 sources hardly faster. The choice is made
// here rather than by an ifunc resolver (target_clones): a resolver runs while the program
// is being relocated, before any sanitizer runtime is ready, and an instrumented one crashes.
template <class S, class D, bool Mapped>
__attribute__((target("avx2"))) void convert_row_avx2(const row_args& a) {
  convert_row_loop<S, D, Mapped>(a);
}
#endif

template <class S, class D, bool Mapped>
row_kernel convert_kernel() {
#if defined(__x86_64__)
  if (use_avx2()) return convert_row_avx2<S, D, Mapped>;
#endif
  return convert_row<S, D, Mapped>;
}

template <int B>
void copy_mapped(const row_args& a) {
  const uint8_t* __restrict src = a.src;
  uint8_t* __restrict dst = a.dst;
  const int32_t* __restrict cols = a.cols;
  const int32_t count = a.count;
  for (int32_t i = 0; i < count; ++i) std::memcpy(dst + B * i, src + B * cols[i], B);
}

template <int B>
void copy_straight(const row_args& a) {
  std::memcpy(a.dst, a.src + size_t(B) * size_t(a.first), size_t(B) * size_t(a.count));
}

template <class S, bool Mapped>
row_kernel kernel_to(dive_format dst) {
  switch (dst) {
    case FMT_R565: return convert_kernel<S, px_r565, Mapped>();
    case FMT_R555: return convert_kernel<S, px_r555, Mapped>();
    case FMT_BGR3: return convert_kernel<S, px_bgr3, Mapped>();
    case FMT_BGR4: return convert_kernel<S, px_bgr4, Mapped>();
    case FMT_LUT8: return convert_kernel<S, px_lut8, Mapped>();
    default: return nullptr;
  }
}

template <bool Mapped>
row_kernel kernel_from(dive_format src, dive_format dst) {
  switch (src) {
    case FMT_R565: return kernel_to<px_r565, Mapped>(dst);
    case FMT_R555: return kernel_to<px_r555, Mapped>(dst);
    case FMT_BGR3: return kernel_to<px_bgr3, Mapped>(dst);
    case FMT_BGR4: return kernel_to<px_bgr4, Mapped>(dst);
    case FMT_LUT8: return kernel_to<px_lut8, Mapped>(dst);
    case FMT_YUY2: return kernel_to<px_yuy2, Mapped>(dst);
    default: return nullptr;
  }
}

#if defined(__x86_64__)
// BGR3 to R565 without stretching, the conversion every 24-bit video frame goes through on
// a 16-bit screen, with the same truncation as the generic kernel. Eight pixels (24 bytes)
// are read as two 16-byte loads 8 bytes apart: pixels 0-3 lie in the first, 4-7 in the
// second. One byte shuffle of each gives four green-red words (green the low byte) and four
// blue words; joining their halves gives eight of each, and the 5-6-5 values come from one
// mask, shift and OR per field on 16-bit lanes. Nothing outside the 24 bytes is read. Twice
// to 2.5 times as fast as spreading each pixel over a 32-bit lane (BM_Convert/BGR3-R565:
// 1920 x 1080 in 243 us with AVX2, 321 us with SSE4.1; the generic kernel takes 1990 us).
__attribute__((target("sse4.1"))) inline __m128i r565_of(__m128i green_red, __m128i blue) {
  return _mm_or_si128(
      _mm_or_si128(_mm_and_si128(green_red, _mm_set1_epi16(int16_t(0xF800))),
                   _mm_slli_epi16(_mm_and_si128(green_red, _mm_set1_epi16(0x00FC)), 3)),
      _mm_srli_epi16(blue, 3));
}

// Byte shuffles for the first load (pixels 0-3 at bytes 0-11) and the second (pixels 4-7 at
// bytes 4-15): four green-red words, then four blue words.
#define BGR3_LOW_SHUFFLE 1, 2, 4, 5, 7, 8, 10, 11, 0, -1, 3, -1, 6, -1, 9, -1
#define BGR3_HIGH_SHUFFLE 5, 6, 8, 9, 11, 12, 14, 15, 4, -1, 7, -1, 10, -1, 13, -1

__attribute__((target("sse4.1"))) inline __m128i eight_bgr3_to_r565(const uint8_t* p) {
  const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                       _mm_setr_epi8(BGR3_LOW_SHUFFLE));
  const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                        _mm_setr_epi8(BGR3_HIGH_SHUFFLE));
  return r565_of(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

__attribute__((target("sse4.1"))) void bgr3_to_r565_sse41(const row_args& a) {
  const uint8_t* src = a.src + 3 * size_t(a.first);
  uint8_t* dst = a.dst;
  const int32_t count = a.count;
  int32_t i = 0;
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * size_t(i)),
                     eight_bgr3_to_r565(src + 3 * size_t(i)));
  for (; i < count; ++i) {
    const uint8_t* p = src + 3 * size_t(i);
    store16(dst + 2 * size_t(i),
            uint32_t(p[2] >> 3) << 11 | uint32_t(p[1] >> 2) << 5 | uint32_t(p[0] >> 3));
  }
}

// The same on 256-bit registers: sixteen pixels a step, eight per 128-bit lane (the byte
// shuffle stays within a lane), two steps per loop turn.
__attribute__((target("avx2"))) inline __m256i load_lanes(const uint8_t* lane0,
                                                          const uint8_t* lane1) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane0))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane1)), 1);
}

__attribute__((target("avx2"))) inline __m256i sixteen_bgr3_to_r565(const uint8_t* p) {
  const __m256i low = _mm256_shuffle_epi8(load_lanes(p, p + 24),
                                          _mm256_setr_epi8(BGR3_LOW_SHUFFLE, BGR3_LOW_SHUFFLE));
  const __m256i high = _mm256_shuffle_epi8(load_lanes(p + 8, p + 32),
                                           _mm256_setr_epi8(BGR3_HIGH_SHUFFLE, BGR3_HIGH_SHUFFLE));
  const __m256i green_red = _mm256_unpacklo_epi64(low, high);
  const __m256i blue = _mm256_unpackhi_epi64(low, high);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(green_red, _mm256_set1_epi16(int16_t(0xF800))),
                      _mm256_slli_epi16(_mm256_and_si256(green_red, _mm256_set1_epi16(0x00FC)), 3)),
      _mm256_srli_epi16(blue, 3));
}

#undef BGR3_LOW_SHUFFLE
#undef BGR3_HIGH_SHUFFLE

__attribute__((target("avx2"))) void bgr3_to_r565_avx2(const row_args& a) {
  const uint8_t* src = a.src + 3 * size_t(a.first);
  uint8_t* dst = a.dst;
  const int32_t count = a.count;
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const uint8_t* p = src + 3 * size_t(i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(i)), sixteen_bgr3_to_r565(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(i) + 32),
                        sixteen_bgr3_to_r565(p + 48));
  }
  for (; i + 16 <= count; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * size_t(i)),
                        sixteen_bgr3_to_r565(src + 3 * size_t(i)));
  row_args rest = a;
  rest.first = a.first + i;
  rest.count = count - i;
  rest.dst = dst + 2 * size_t(i);
  bgr3_to_r565_sse41(rest);
}
#endif

template <int B>
row_kernel copy_kernel(bool mapped) {
  return mapped ? copy_mapped<B> : copy_straight<B>;
}

}  // namespace

row_kernel kernel_for(dive_format src, dive_format dst, bool mapped) {
  if (!format_is_destination(dst) || src < 0 || src >= FMT_COUNT) return nullptr;
  if (src == dst) {
    switch (format_pixel_bytes(src)) {
      case 1: return copy_kernel<1>(mapped);
      case 2: return copy_kernel<2>(mapped);
      case 3: return copy_kernel<3>(mapped);
      case 4: return copy_kernel<4>(mapped);
      default: return nullptr;
    }
  }
#if defined(__x86_64__)
  if (src == FMT_BGR3 && dst == FMT_R565 && !mapped && use_avx2()) return bgr3_to_r565_avx2;
  if (src == FMT_BGR3 && dst == FMT_R565 && !mapped && use_sse41()) return bgr3_to_r565_sse41;
#endif
  return mapped ? kernel_from<true>(src, dst) : kernel_from<false>(src, dst);
}

unsigned kernel_cpu_detected() {
#if defined(__x86_64__)
  static const unsigned detected = (__builtin_cpu_supports("sse4.1") ? KERNEL_CPU_SSE41 : 0u) |
                                   (__builtin_cpu_supports("avx2") ? KERNEL_CPU_AVX2 : 0u);
  return detected;
#else
  return 0;
#endif
}

void kernel_cpu_set_mask(unsigned mask) { kernel_cpu_mask.store(mask, std::memory_order_relaxed); }

unsigned kernel_cpu_features() {
  return kernel_cpu_detected() & kernel_cpu_mask.load(std::memory_order_relaxed);
}
