// The gtk backend lives in a module of its own (moravel-pm-gtk.so), loaded only when it is
// chosen: a headless run then never maps GTK, X11 and their libraries. The module calls back
// into PM's core and the virtual screen, which the executable exports for it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/module_dir.h"
#include "common/stderr_line.h"
#include "pm/pm_backend.h"

namespace {

constexpr const char* MODULE_NAME = "moravel-pm-gtk.so";

// The module's backend from the player's module folder (lib/moravel beside an installed
// bin/, or the build's own top folder for a program of the build tree); null, with the
// reason in error, when it is missing or unusable.
const pm_backend_ops* load_gtk_module(std::string& error) {
  const std::string dir = module_dir(executable_dir());
  const std::string path = dir + "/" + MODULE_NAME;
  if (dir.empty() || access(path.c_str(), F_OK) != 0) {
    error = std::string(MODULE_NAME) + " not found" + (dir.empty() ? "" : " in " + dir);
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed
  if (!module) {
    const char* why = dlerror();
    error = why ? why : path;
    return nullptr;
  }
  using entry_fn = const pm_backend_ops* (*)();
  if (auto entry = reinterpret_cast<entry_fn>(dlsym(module, "moravel_gtk_backend_ops")))
    return entry();
  error = path + ": no moravel_gtk_backend_ops";
  return nullptr;
}

}  // namespace

const pm_backend_ops* pm_gtk_backend() {
  std::string error;
  if (const pm_backend_ops* ops = load_gtk_module(error)) return ops;
  stderr_end_run(
      "cannot load the gtk display backend (%s); run with MORAVEL_DISPLAY=headless to play "
      "without a window",
      error.c_str());
}
