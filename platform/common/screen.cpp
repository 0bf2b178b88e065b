/*
 * Holds the single framebuffer, made on first request, and the locks around it. One mutex guards
 * its creation and the announced size, another the pixels, and a third the count of blits still to
 * be drawn. A blit drawn later raises the count, takes the pixel lock directly and lowers the
 * count at the end; an ordinary lock first waits for the count to reach zero. The PPM writer reads
 * the pixels under that ordinary lock.
 */
#include "common/screen.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/settings.h"

namespace {

std::mutex screen_mutex;
std::mutex queued_mutex;
std::condition_variable queued_done;
int queued_writes = 0;
std::mutex setup_mutex;
virtual_screen* the_screen = nullptr;
int32_t announced_width = 0;
int32_t announced_height = 0;
screen_change_listener listener = nullptr;

// The first character lands in the lowest byte: "R565" gives 0x35363552.
constexpr uint32_t fourcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

void size_from_environment(int32_t* w, int32_t* h) {
  *w = 1024;
  *h = 768;
  // On failure, a null text included, the parser leaves both values alone, so the defaults stand.
  settings_parse_screen_size(std::getenv("MORAVEL_SCREEN"), w, h);
}

// A 6x6x6 colour cube with a grey ramp: the palette of 8-bit screens.
void default_palette(uint32_t* palette) {
  for (int i = 0; i < 216; ++i) {
    int r = i / 36, g = (i / 6) % 6, b = i % 6;
    // The index is 36r + 6g + b with six levels 51 apart: 100 is r 2, g 4, b 4, so 0x66CCCC.
    palette[i] = uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51);
  }
  for (int i = 216; i < 256; ++i) {
    // Forty greys, from 0 at index 216 to 255 at index 255; index 217 gives 6.
    uint32_t v = uint32_t((i - 216) * 255 / 39);
    palette[i] = v << 16 | v << 8 | v;
  }
}

virtual_screen* create_screen() {
  virtual_screen* s = new virtual_screen{};
  if (announced_width > 0 && announced_height > 0) {
    s->width = announced_width;
    s->height = announced_height;
  } else {
    size_from_environment(&s->width, &s->height);
  }
  int32_t depth = 16;
  settings_parse_screen_depth(std::getenv("MORAVEL_SCREEN_DEPTH"), &depth);
  switch (depth) {
    case 8:
      s->fourcc = fourcc("LUT8");
      s->bytes_per_pixel = 1;
      break;
    case 15:
      s->fourcc = fourcc("R555");
      s->bytes_per_pixel = 2;
      break;
    case 24:
      s->fourcc = fourcc("BGR3");
      s->bytes_per_pixel = 3;
      break;
    case 32:
      s->fourcc = fourcc("BGR4");
      s->bytes_per_pixel = 4;
      break;
    default:
      depth = 16;
      s->fourcc = fourcc("R565");
      s->bytes_per_pixel = 2;
      break;
  }
  s->depth = depth;
  // Rows are padded to a multiple of 4 bytes: 1023 pixels of 3 bytes take 3069, so the stride is
  // 3072.
  s->stride = (s->width * s->bytes_per_pixel + 3) & ~3;
  s->pixels = static_cast<uint8_t*>(std::calloc(size_t(s->stride) * size_t(s->height), 1));
  default_palette(s->palette);
  return s;
}

}  // namespace

virtual_screen* screen_get() {
  std::lock_guard<std::mutex> guard(setup_mutex);
  if (!the_screen) the_screen = create_screen();
  return the_screen;
}

void screen_set_size(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(setup_mutex);
  announced_width = width;
  announced_height = height;
}

void screen_lock() {
  {
    // Released before the pixel lock is taken, so other threads can go on announcing and finishing
    // writes while this one waits for the pixels.
    std::unique_lock<std::mutex> l(queued_mutex);
    queued_done.wait(l, [] { return queued_writes == 0; });
  }
  screen_mutex.lock();
}
void screen_unlock() { screen_mutex.unlock(); }

void screen_write_queued() {
  std::lock_guard<std::mutex> guard(queued_mutex);
  ++queued_writes;
}

void screen_write_done() {
  std::lock_guard<std::mutex> guard(queued_mutex);
  if (--queued_writes == 0) queued_done.notify_all();
}

// The drawing thread's own write is still counted, so waiting for zero here would never end.
void screen_lock_for_queued_write() { screen_mutex.lock(); }

void screen_set_change_listener(screen_change_listener l) { listener = l; }

void screen_mark_changed(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (screen_change_listener l = listener) l(x, y, width, height);
}

uint32_t screen_pixel_rgb(const virtual_screen* s, const uint8_t* p) {
  // The top bits also fill the low ones, so that full scale stays full: 31 becomes 255 and 16
  // becomes 132.
  auto expand5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
  auto expand6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
  switch (s->depth) {
    case 8: return s->palette[p[0]];
    case 15: {
      uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      return expand5((v >> 10) & 31) << 16 | expand5((v >> 5) & 31) << 8 | expand5(v & 31);
    }
    case 16: {
      uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      return expand5(v >> 11) << 16 | expand6((v >> 5) & 63) << 8 | expand5(v & 31);
    }
    default:  // BGR3 and BGR4: blue, green, red in memory order
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
  }
}

int screen_write_ppm(const char* path, int32_t x, int32_t y, int32_t width, int32_t height) {
  virtual_screen* s = screen_get();
  int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // Summed in 64 bits so that a large x plus width cannot overflow; x -10 with width 50 gives
  // columns 0 to 39.
  int64_t x1 = int64_t(x) + width, y1 = int64_t(y) + height;
  if (x1 > s->width) x1 = s->width;
  if (y1 > s->height) y1 = s->height;
  int32_t w = x1 > x0 ? int32_t(x1 - x0) : 0, h = y1 > y0 ? int32_t(y1 - y0) : 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  screen_lock();
  for (int32_t row = y0; row < y0 + h; ++row) {
    const uint8_t* p =
        s->pixels + size_t(row) * size_t(s->stride) + size_t(x0) * size_t(s->bytes_per_pixel);
    for (int32_t col = 0; col < w; ++col, p += s->bytes_per_pixel) {
      uint32_t rgb = screen_pixel_rgb(s, p);
      unsigned char px[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
      std::fwrite(px, 1, 3, f);
    }
  }
  screen_unlock();
  // Buffered bytes may reach the file only now, so a failed close counts as a failure.
  return std::fclose(f) == 0 ? 0 : 1;
}
