// LoadLibraryA and GetProcAddress over dlopen and dlsym.
#include "win32/kernel32.h"

#include <dlfcn.h>

#include "module_search.h"

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!win32::module_name_acceptable(lpLibFileName)) return 0;
  std::string path = win32::find_module_file(lpLibFileName, win32::codec_search_dirs());
  if (path.empty()) return 0;
  return reinterpret_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule || !lpProcName) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(reinterpret_cast<void*>(hModule), lpProcName));
}
