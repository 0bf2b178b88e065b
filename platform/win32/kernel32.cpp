// LoadLibraryA and GetProcAddress over dlopen and dlsym.
#include "win32/kernel32.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "module_files.h"

namespace {

// One text per thread; a later success does not clear it.
thread_local std::string load_error;

std::string folder_list(const std::vector<std::string>& dirs) {
  if (dirs.empty()) return "no codec folder";
  std::string text;
  for (const std::string& dir : dirs) text += (text.empty() ? "" : ", ") + dir;
  return text;
}

}  // namespace

// Checks the name, finds the file, then opens it; each stage that fails leaves its own text in
// load_error.
HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!win32::module_name_acceptable(lpLibFileName)) {
    load_error = std::string("'") + (lpLibFileName ? lpLibFileName : "(null)") +
                 "' is not a bare module name";
    return 0;
  }
  std::vector<std::string> dirs = win32::codec_search_dirs();
  std::string path = win32::find_module_file(lpLibFileName, dirs);
  if (path.empty()) {
    load_error = std::string(lpLibFileName) + " is in none of: " + folder_list(dirs);
    return 0;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    // dlerror usually starts with the path already.
    std::string text = why ? why : "dlopen failed";
    // The path is put in front only when the message lacks it, so it is not shown twice.
    load_error = text.compare(0, path.size(), path) == 0 ? text : path + ": " + text;
  }
  return reinterpret_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule || !lpProcName) return nullptr;
  // Discards an older error, so the dlerror below can only speak of this dlsym.
  dlerror();
  void* address = dlsym(reinterpret_cast<void*>(hModule), lpProcName);
  if (!address) {
    const char* why = dlerror();
    // A symbol whose address is null yields no dlerror text, hence the fallback.
    load_error = why ? why : std::string(lpProcName) + " not exported";
  }
  return reinterpret_cast<FARPROC>(address);
}

// The pointer refers to this thread's string and may dangle once another failure there replaces
// the text.
const char* win32_load_error() { return load_error.c_str(); }
