#include "common/module_dir.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef MORAVEL_MODULES_FROM_BIN
#define MORAVEL_MODULES_FROM_BIN "../lib/moravel"
#endif

namespace fs = std::filesystem;

std::string executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string module_dir(const std::string& exe_dir) {
  if (exe_dir.empty()) return {};
  const fs::path here(exe_dir);
  std::error_code ec;
  std::string top;
  if (fs::is_regular_file(here / "moravel-build-tree", ec)) {
    std::ifstream marker(here / "moravel-build-tree");
    std::getline(marker, top);
  }
  if (top.empty()) top = MORAVEL_MODULES_FROM_BIN;
  std::string dir = (here / top).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();  // "top/." normalises to "top/"
  return dir;
}
