// Test helper: does a screenshot of the client area show the reference frame, seen through a
// screen of fewer bits per channel and stretched to the client size?
//   frame_compare BITS REF.rgb REF_W REF_H SHOT.rgb SHOT_W SHOT_H
// BITS is the screen's format, "565" or "555". Both images are packed 8-bit RGB, top row first.
// Colours are compared on the bits the screen keeps, so any way of widening them back to 8 bits
// is accepted. Of the same size, every pixel must match. Stretched, every shot pixel whose
// source neighbourhood is of one colour must show that colour (edges may blend however the
// stretch likes), and such pixels must cover at least half the shot.
// Exit status 0 on a match; 1 with the first difference on standard error; 2 on bad input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
  }
};

bool load(const char* path, int width, int height, image* out) {
  std::ifstream in(path, std::ios::binary);
  out->rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  out->width = width;
  out->height = height;
  if (width > 0 && height > 0 && out->rgb.size() == size_t(width) * size_t(height) * 3) return true;
  std::fprintf(stderr, "frame_compare: %s holds %zu bytes, not %dx%d RGB\n", path, out->rgb.size(),
               width, height);
  return false;
}

// The colour as the screen stores it.
uint32_t screen_colour(const uint8_t* p, const int bits[3]) {
  return uint32_t(p[0] >> (8 - bits[0])) << 16 | uint32_t(p[1] >> (8 - bits[1])) << 8 |
         uint32_t(p[2] >> (8 - bits[2]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: frame_compare 565|555 REF.rgb REF_W REF_H SHOT.rgb SHOT_W SHOT_H\n");
    return 2;
  }
  const std::string format = argv[1];
  int bits[3] = {5, 6, 5};
  if (format == "555")
    bits[1] = 5;
  else if (format != "565")
    return 2;

  image ref, shot;
  if (!load(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), &ref) ||
      !load(argv[5], std::atoi(argv[6]), std::atoi(argv[7]), &shot))
    return 2;

  const bool same_size = ref.width == shot.width && ref.height == shot.height;
  const double scale_x = double(ref.width) / shot.width, scale_y = double(ref.height) / shot.height;
  // How far a stretch may reach into the source for one screen pixel.
  const int reach_x = same_size ? 0 : int(std::ceil(scale_x)) + 1;
  const int reach_y = same_size ? 0 : int(std::ceil(scale_y)) + 1;

  long checked = 0, differing = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      int sx = std::min(ref.width - 1, int((x + 0.5) * scale_x));
      int sy = std::min(ref.height - 1, int((y + 0.5) * scale_y));
      uint32_t want = screen_colour(ref.at(sx, sy), bits);
      bool uniform = true;
      for (int dy = -reach_y; dy <= reach_y && uniform; ++dy) {
        for (int dx = -reach_x; dx <= reach_x && uniform; ++dx) {
          int nx = std::clamp(sx + dx, 0, ref.width - 1),
              ny = std::clamp(sy + dy, 0, ref.height - 1);
          uniform = screen_colour(ref.at(nx, ny), bits) == want;
        }
      }
      if (!uniform) continue;
      ++checked;
      uint32_t got = screen_colour(shot.at(x, y), bits);
      if (got == want) continue;
      if (differing++ == 0) {
        const uint8_t* g = shot.at(x, y);
        const uint8_t* w = ref.at(sx, sy);
        char text[160];
        std::snprintf(text, sizeof text,
                      "(%d,%d) shows %02X%02X%02X, reference (%d,%d) is %02X%02X%02X", x, y, g[0],
                      g[1], g[2], sx, sy, w[0], w[1], w[2]);
        first = text;
      }
    }
  }
  long total = long(shot.width) * shot.height;
  if (differing) {
    std::fprintf(stderr, "frame_compare: %ld of %ld checked pixels differ; first at %s\n",
                 differing, checked, first.c_str());
    return 1;
  }
  if (checked * 2 < total) {
    std::fprintf(stderr, "frame_compare: only %ld of %ld pixels could be checked\n", checked,
                 total);
    return 1;
  }
  return 0;
}
