// The codec modules installed in the codec folders, for a host that asks each of them in
// turn whether it can decode a format (what ICLocate does over the installed drivers).
//
// installed_codec_modules() lists the module files as the bare names LoadLibraryA takes,
// in a fixed order: folder by folder in LoadLibraryA's search order (kernel32.h); within a
// folder, the files themselves by name in byte order, then the symbolic links by name.
// Listed are regular files and links to them whose names LoadLibraryA accepts, each file
// once: a name an earlier folder also holds (ignoring case) is left out, since LoadLibraryA
// loads the earlier folder's file, and so is a further name of a file already listed (so a
// module installed under many names as links is listed once, by its own name). Nothing is
// loaded. Any thread.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> installed_codec_modules();
