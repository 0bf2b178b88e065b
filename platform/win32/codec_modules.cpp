/*
 * Lists the codec files a host can try, without loading them. Each search folder is read into a
 * sorted list of names, which is then filtered by two sets that last across folders: names already
 * held by an earlier folder, and files already listed. The order of folders and names therefore
 * decides which name of a file survives.
 */
#include "win32/codec_modules.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "module_files.h"

namespace fs = std::filesystem;

namespace {

// A name as LoadLibraryA matches it: ASCII letters folded.
std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The folder's acceptable names: files first, then links, each by name in byte order.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> files, links;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that cannot be opened counts as empty.
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!win32::module_name_acceptable(name.c_str())) continue;
    (it->is_symlink(ec) ? links : files).push_back(name);
  }
  std::sort(files.begin(), files.end());
  std::sort(links.begin(), links.end());
  files.insert(files.end(), links.begin(), links.end());
  return files;
}

}  // namespace

std::vector<std::string> installed_codec_modules() {
  std::vector<std::string> modules;
  std::set<std::string> names_seen;
  std::set<std::pair<dev_t, ino_t>> files_seen;
  for (const std::string& dir : win32::codec_search_dirs()) {
    std::vector<std::string> here;  // this folder's names: an exact match wins within it
    for (const std::string& name : names_in(dir)) {
      if (names_seen.count(folded(name))) continue;
      here.push_back(name);
      struct stat st {};
      if (stat((fs::path(dir) / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Device and inode identify the file behind a link. Files sort ahead of links, so a link to
      // a file in the same folder is the one dropped.
      if (!files_seen.insert({st.st_dev, st.st_ino}).second) continue;
      modules.push_back(name);
    }
    // Added after the whole folder, so names differing only in case can both be listed from one
    // folder.
    for (const std::string& name : here) names_seen.insert(folded(name));
  }
  return modules;
}
