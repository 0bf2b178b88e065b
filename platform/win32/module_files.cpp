#include "module_files.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef MORAVEL_INSTALLED_CODEC_DIR
#define MORAVEL_INSTALLED_CODEC_DIR ""
#endif

namespace fs = std::filesystem;

namespace win32 {

bool module_name_acceptable(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  return std::strstr(name, "..") == nullptr;
}

std::vector<std::string> codec_search_dirs(const char* codec_path, const std::string& exe_dir,
                                           const std::string& installed_dir) {
  std::vector<std::string> dirs;
  if (codec_path && *codec_path) {
    // Empty entries are skipped rather than read as the current directory: a movie's
    // folder is no place to load code from.
    std::string list = codec_path;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) dirs.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return dirs;
  }
  // Both defaults are searched, so that a program whose folder has a "codecs" folder of
  // another kind (the test programs' build folder has one) still finds the installed modules.
  // An installed tree keeps them in lib/moravel/codecs beside bin/, whatever its prefix.
  std::error_code ec;
  for (const char* relative : {"codecs", "../lib/moravel/codecs"}) {
    if (exe_dir.empty()) break;
    std::string dir = (fs::path(exe_dir) / relative).lexically_normal().string();
    if (fs::is_directory(dir, ec)) dirs.push_back(dir);
  }
  if (!installed_dir.empty() && std::find(dirs.begin(), dirs.end(), installed_dir) == dirs.end())
    dirs.push_back(installed_dir);
  return dirs;
}

std::vector<std::string> codec_search_dirs() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string exe_dir = ec ? std::string() : exe.parent_path().string();
  return codec_search_dirs(std::getenv("MORAVEL_CODEC_PATH"), exe_dir, MORAVEL_INSTALLED_CODEC_DIR);
}

static bool is_module_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string find_module_file(const std::string& name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    fs::path exact = fs::path(dir) / name;
    if (is_module_file(exact)) return exact.string();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    std::string best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      std::string candidate = it->path().filename().string();
      if (strcasecmp(candidate.c_str(), name.c_str()) != 0) continue;
      if (!is_module_file(it->path())) continue;
      if (best.empty() || candidate < best) best = candidate;
    }
    if (!best.empty()) return (fs::path(dir) / best).string();
  }
  return "";
}

}  // namespace win32
