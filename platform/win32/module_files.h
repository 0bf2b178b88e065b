// Finding a codec module's file from the bare name the player asks for. Used by
// LoadLibraryA; split out so that the rules can be tested without loading anything.
// Any thread; no state.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// A bare file name: not empty, no '/' or '\\', no "..".
bool module_name_acceptable(const char* name);

// The folders searched, in order. With a non-empty codec_path (the MORAVEL_CODEC_PATH
// value, colon-separated) only its non-empty entries; otherwise the codecs/ folder of the
// player's module folder for a program in exe_dir (common/module_dir.h), when it exists.
// A null codec_path counts as unset.
std::vector<std::string> codec_search_dirs(const char* codec_path, const std::string& exe_dir);

// The same, from this process's environment and the folder of /proc/self/exe.
std::vector<std::string> codec_search_dirs();

// The path of the first regular file (or link to one) named like name, ignoring case, in
// the first folder that has one; an exact match wins within a folder, then the
// alphabetically first. "" when there is none. The name must be acceptable.
std::string find_module_file(const std::string& name, const std::vector<std::string>& dirs);

}  // namespace win32
