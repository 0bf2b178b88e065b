/*
 * Runs shell commands through popen, capturing standard output only, and splits text into lines;
 * the tool lookup is itself a quoted command judged by its exit status.
 */
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

command_result run_command(const std::string& command) {
  command_result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  // A command ended by a signal has no exit status and yields -1.
  r.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shell_quote(const std::string& argument) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and reopens
  // it: a'b becomes 'a'\''b'.
  for (char c : argument) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool have_tool(const std::string& tool) {
  return run_command("command -v " + shell_quote(tool) + " >/dev/null 2>&1").status == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string last_line(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  return lines.empty() ? "" : lines.back();
}
