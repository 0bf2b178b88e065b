// Build tool: draws Moravel's icon (the shapes of moravel.svg) as a PNG of SIZE x SIZE.
//   icon_png SIZE FILE
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_png SIZE FILE\n");
    return 2;
  }
  int size = std::atoi(argv[1]);
  // atoi gives 0 for text that is not a number, so this range check turns that away too.
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "icon_png: size %s is not 8 to 1024\n", argv[1]);
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Shapes are given in a 32 x 32 space: SIZE 64 doubles them, and the 15.5 radius becomes 31
  // pixels.
  cairo_scale(cr, size / 32.0, size / 32.0);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, 16, 16, 15.5, 0, 6.283185307179586);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 128 / 255.0);
  // Painted over the white disc, this leaves a white ring 2 units wide.
  cairo_arc(cr, 16, 16, 13.5, 0, 6.283185307179586);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 0);
  cairo_move_to(cr, 11, 8.5);
  cairo_line_to(cr, 25, 16);
  cairo_line_to(cr, 11, 23.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  // A failed surface creation shows up here as well, since cairo returns an error surface instead
  // of null.
  cairo_status_t written = cairo_surface_write_to_png(surface, argv[2]);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "icon_png: cannot write %s: %s\n", argv[2],
                 cairo_status_to_string(written));
    return 1;
  }
  return 0;
}
