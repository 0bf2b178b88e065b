/*
 * Turns a bare module name into a file path. The search folders come either from the environment's
 * list or from the program's own module folder, and the finder walks them in order until one holds
 * a match. File system errors are taken as "not there" through error codes instead of exceptions.
 */
#include "module_files.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/module_dir.h"

namespace fs = std::filesystem;

namespace win32 {

bool module_name_acceptable(const char* name) {
  if (!name || !*name) return false;
  // Both separators are refused, so a name cannot lead out of the folder it is joined to.
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  return std::strstr(name, "..") == nullptr;
}

std::vector<std::string> codec_search_dirs(const char* codec_path, const std::string& exe_dir) {
  std::vector<std::string> dirs;
  if (codec_path && *codec_path) {
    // Empty entries are skipped rather than read as the current directory: a movie's
    // folder is no place to load code from.
    std::string list = codec_path;
    size_t start = 0;
    // "/a::/b" gives "/a" and "/b": the empty entry has end equal to start. After the last entry
    // start is size + 1, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) dirs.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return dirs;
  }
  const std::string modules = module_dir(exe_dir);
  if (modules.empty()) return dirs;
  std::error_code ec;
  std::string codecs = (fs::path(modules) / "codecs").string();
  if (fs::is_directory(codecs, ec)) dirs.push_back(codecs);
  return dirs;
}

std::vector<std::string> codec_search_dirs() {
  return codec_search_dirs(std::getenv("MORAVEL_CODEC_PATH"), executable_dir());
}

// Follows links, so a link to a regular file passes and a broken one does not.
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
      // Directory order is unspecified; keeping the smallest name makes the choice repeatable. For
      // "ir50.dll", "IR50.dll" beats "ir50.DLL" because capitals sort first.
      if (best.empty() || candidate < best) best = candidate;
    }
    if (!best.empty()) return (fs::path(dir) / best).string();
  }
  return "";
}

}  // namespace win32
