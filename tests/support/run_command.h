// Test support: runs a shell command and captures its standard output; for driving ffmpeg,
// ffprobe, gst-launch-1.0 and the project's own tools. Arguments built by tests are quoted
// with shell_quote.
#pragma once

#include <string>
#include <vector>

struct command_result {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out;  // standard output
};

command_result run_command(const std::string& command);
std::string shell_quote(const std::string& argument);
// True when `tool` is on the PATH.
bool have_tool(const std::string& tool);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The last of those lines; empty for an empty text.
std::string last_line(const std::string& text);
