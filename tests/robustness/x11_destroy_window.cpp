// Test helper: destroys, as any X client may, the top-level windows whose title begins with
// TITLE. Usage: x11_destroy_window TITLE. Exits 0 when it destroyed one, 1 when there was
// none (yet), 2 when the display cannot be opened.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11_destroy_window TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  int destroyed = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        if (std::strncmp(name, argv[1], std::strlen(argv[1])) == 0) {
          XDestroyWindow(display, children[i]);
          ++destroyed;
        }
        XFree(name);
      }
    }
    XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return destroyed ? 0 : 1;
}
