/*
 * Turns the value of MORAVEL_DISPLAY into a backend's operation table by searching a list of
 * names, and runs only the chosen entry's create function.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/stderr_line.h"
#include "pm/pm_backend.h"

namespace {

// The first entry is the default.
const pm_backend_bootstrap backends[] = {
    {.name = "gtk", .description = "a GTK 3 window on X11", .create = pm_gtk_backend},
    {.name = "headless",
     .description = "no window system (tests, benchmarks, servers)",
     .create = pm_headless_backend},
};

}  // namespace

const pm_backend_ops* pm_choose_backend() {
  const char* wanted = std::getenv("MORAVEL_DISPLAY");
  // An empty value counts as unset.
  if (!wanted || !*wanted) return backends[0].create();
  for (const pm_backend_bootstrap& b : backends) {
    if (std::strcmp(b.name, wanted) == 0) return b.create();
  }
  std::string known;
  for (const pm_backend_bootstrap& b : backends) known += std::string(" ") + b.name;
  // Each name brings its own leading space, giving "(known: gtk headless)".
  stderr_end_run("unknown MORAVEL_DISPLAY=%s (known:%s)", wanted, known.c_str());
}
