// The gtk backend lives in a module of its own (moravel-pm-gtk.so), loaded only when it is
// chosen: a headless run then never maps GTK, X11 and their libraries. The module calls back
// into PM's core and the virtual screen, which the executable exports for it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/stderr_line.h"
#include "pm/pm_backend.h"

#ifndef MORAVEL_PM_MODULE_DIR
#define MORAVEL_PM_MODULE_DIR ""
#endif

namespace {

constexpr const char* MODULE_NAME = "moravel-pm-gtk.so";

// The folder of the running executable, or "" when it cannot be read.
std::string executable_dir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string p(path, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

const pm_backend_ops* pm_gtk_backend() {
  // Beside the executable first (the build), then lib/moravel beside its bin/ folder (an
  // installed tree, whatever its prefix), then the build's own output folder (test programs
  // live in a folder of their own).
  std::string error;
  const std::string exe_dir = executable_dir();
  const size_t slash = exe_dir.rfind('/');
  const std::string installed =
      slash == std::string::npos ? std::string() : exe_dir.substr(0, slash) + "/lib/moravel";
  for (const std::string& dir : {exe_dir, installed, std::string(MORAVEL_PM_MODULE_DIR)}) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + MODULE_NAME;
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed
    if (!module) {
      const char* why = dlerror();
      error = why ? why : path;
      break;
    }
    using entry_fn = const pm_backend_ops* (*)();
    if (auto entry = reinterpret_cast<entry_fn>(dlsym(module, "moravel_gtk_backend_ops")))
      return entry();
    error = path + ": no moravel_gtk_backend_ops";
    break;
  }
  if (error.empty()) error = std::string(MODULE_NAME) + " not found";
  stderr_end_run(
      "cannot load the gtk display backend (%s); run with MORAVEL_DISPLAY=headless to play "
      "without a window",
      error.c_str());
}
