// Where the player's own modules lie: the gtk display module and the codecs/ folder.
// An installed program finds them in lib/moravel beside its bin/ folder, whatever the
// prefix. A program of the build tree has a file `moravel-build-tree` beside it that the
// build writes (installing copies none); its first line names the build's top folder,
// relative to the program's folder, and the modules lie there. So an installed program
// never looks into the folder it was built in. Any thread; reads the file system.
#pragma once

#include <string>

// The folder of the running executable, or "" when /proc/self/exe cannot be read.
std::string executable_dir();

// The module folder for a program in exe_dir, as above; "" when exe_dir is "". The folder
// is not checked for existence.
std::string module_dir(const std::string& exe_dir);
