// The command line: options in the GNU manner (anywhere before "--"), one movie file, which
// may be given as a file:// URI. --help and --version print on stdout and end the process
// with status 0; a line that cannot be played (no file, two files, an unknown option, a URI
// of another scheme) ends it with status 1 and the reason on stderr. Nothing of this
// touches the log. MORAVEL_PACE=1 and MORAVEL_QUIET=1 stand for --pace and --quiet.
#pragma once

#include <string>

struct command_line {
  std::string file;    // the local file to play
  bool pace = false;   // show each frame at its time
  bool quiet = false;  // no result line on stdout
};

command_line command_line_read(int argc, char** argv);
