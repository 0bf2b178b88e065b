/*
 * Turns the arguments and two environment variables into a command_line, or ends the process.
 * command_line_read takes the flags from the environment, walks the arguments in order while
 * collecting file names, and passes the only name to local_path, which decodes it if it is a URI.
 * The code after each stderr_end_run or stderr_end_run_then call relies on that call not
 * returning.
 */
#include "command_line.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/stderr_line.h"

namespace {

// The package's version, from the build (the top CMakeLists.txt's project()).
constexpr const char* VERSION = MORAVEL_VERSION;

// Serves both --help and the run that names no file, so it has to read well after an error message
// too.
constexpr const char* USAGE =
    "Usage: moravel [OPTION]... FILE.avi\n"
    "Plays one AVI movie in a window, every frame decoded through the codec module of its\n"
    "FOURCC and shown as fast as it decodes (at the movie's rate with --pace). FILE may be a\n"
    "file:// URI.\n"
    "\n"
    "      --pace     show each frame at its time: space pauses and resumes, '.' or Right\n"
    "                 steps one frame while paused\n"
    "  -q, --quiet    print no result line on stdout\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "      --         end of the options (for a file whose name starts with '-')\n"
    "\n"
    "Esc, q or Ctrl+Q quits. Everything the player learns goes to tenvok.log in the current\n"
    "folder, replaced by each run. After the movie, one line on stdout gives the frames\n"
    "shown, the time from the first to the last and the rate.\n"
    "\n"
    "Environment:\n"
    "  MORAVEL_PACE=1              as --pace\n"
    "  MORAVEL_QUIET=1             as --quiet\n"
    "  MORAVEL_DISPLAY=headless    play without a window (default gtk)\n"
    "  MORAVEL_SCREEN=WxH          the headless screen's size (default 1024x768)\n"
    "  MORAVEL_SCREEN_DEPTH=N      the player's screen depth: 8, 15 or 16 (default 16)\n"
    "  MORAVEL_CODEC_PATH=DIR:DIR  where codec modules are looked up\n"
    "  MORAVEL_CODEC_THREADS=N     decoding threads of the codec module, 1 to 16\n"
    "  MORAVEL_CODEC_TIMEOUT=S     seconds a stalled codec call is given (default 30)\n"
    "  MORAVEL_TRACE=FILE          one line per window, beep, frame and message\n"
    "  MORAVEL_SCREEN_DUMP=FILE    the picture as a PPM when the window closes\n"
    "  MORAVEL_CLOSE_AT_END=1      the window closes itself when the movie ends\n"
    "  MORAVEL_REASON_FD=N         a failure's reason also on descriptor N, alone\n"
    "\n"
    "Exit status: 0 after a normal quit, 1 after a failure (its reason on stderr).\n";

constexpr const char* HINT = "Try 'moravel --help' for more information.\n";

// Only the exact text "1" counts: unset, empty, "0" and "true" all give false.
bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "scheme:" at the start of a URI: a letter, then letters, digits, '+', '-' or '.'.
size_t scheme_length(std::string_view text) {
  // The cast matters: a byte above 127 may be a negative char, for which isalpha is undefined.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || std::strchr("+-.", text[i])))
    ++i;
  return i < text.size() && text.substr(i, 3) == "://" ? i : 0;
}

// The local path a file:// URI names, percent-decoded; the run ends on any other URI.
std::string local_path(const char* argument) {
  std::string_view text = argument;
  size_t scheme = scheme_length(text);
  // A plain name is returned untouched, so a '%' in it is never decoded.
  if (scheme == 0) return argument;
  std::string_view name = text.substr(0, scheme);
  if (name.size() != 4 || strncasecmp(name.data(), "file", 4) != 0)
    stderr_end_run("'%s' is not a local file: the player plays local files only", argument);
  std::string_view rest = text.substr(scheme + 3);
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
    stderr_end_run("'%s' names a file on another machine: the player plays local files only",
                   argument);
  std::string path;
  // Starts at the slash itself, so the decoded path is absolute.
  for (size_t i = slash; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" at the very end gives -1 here, and the second
    // digit is then not looked at.
    int high = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
    int low = high >= 0 ? hex_digit(rest[i + 2]) : -1;
    // "%00" is refused because a 0 byte would end the path early wherever it is used as a C
    // string.
    if (low < 0 || (high == 0 && low == 0))
      stderr_end_run(
          "'%s' is not a file URI the player can read: '%%' must be followed by two "
          "hexadecimal digits naming a byte other than 0",
          argument);
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    path += char(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace

command_line command_line_read(int argc, char** argv) {
  command_line line;
  // Read before the options, which can only switch a flag on: no argument undoes MORAVEL_PACE=1.
  line.pace = set_in_environment("MORAVEL_PACE");
  line.quiet = set_in_environment("MORAVEL_QUIET");
  std::vector<const char*> files;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" and an empty argument count as file names, as does everything after "--".
    if (options_ended || a[0] != '-' || a[1] == '\0') {
      files.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      options_ended = true;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(USAGE, stdout);
      std::fflush(stdout);
      // _Exit runs no destructors or exit handlers and need not flush stdio, so the flush before
      // it is what gets the text out.
      std::_Exit(0);
    } else if (std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0) {
      std::printf("moravel %s\n", VERSION);
      std::fflush(stdout);
      std::_Exit(0);
    } else if (std::strcmp(a, "--pace") == 0) {
      line.pace = true;
    } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
      line.quiet = true;
    } else {
      stderr_end_run_then(HINT, "unknown option '%s'", a);
    }
  }
  // Checked only after the whole line is read, so an unknown option is reported ahead of a missing
  // file.
  if (files.empty()) stderr_end_run_then(USAGE, "no file was named");
  if (files.size() > 1)
    stderr_end_run_then(HINT, "plays one file at a time, and %zu were named", files.size());
  line.file = local_path(files[0]);
  return line;
}
